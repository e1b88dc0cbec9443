// The C reader a host program links, against blocks written by the test with known bytes.
#include "HostkitBlock.h"
#include "TestSupport.h"

#include <zkv_status.h>

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

using hostkit::TestBlock;

namespace {
// One camera as the reader returned it, copied out of the C struct so that a test can compare its
// parts with QCOMPARE.
struct Camera {
    int running;
    int person;
    QByteArray text;
};

// Makes one read and hands back whatever the struct then holds, also when the read fails. Tests
// that expect a failure therefore look at result and leave the returned values alone.
Camera readCamera(zkv_status_block& block, int camera, int* result = nullptr) {
    zkv_camera_status status;
    // A field the reader leaves untouched shows up as 0x55 bytes, where zeros would pass for a
    // stopped camera with no person.
    std::memset(&status, 0x55, sizeof(status));
    const int r = zkv_status_read_camera(&block, camera, &status);
    if (result) *result = r;
    // The bound of 255 keeps the copy inside the slot length even if no terminator was written. A
    // length of 255 then gives the fault away, since a terminated text has at most 254 characters.
    return {status.running, status.person, QByteArray(status.time_text, int(strnlen(status.time_text, 255)))};
}

// Every other camera gets a full, unterminated slot and both flags, so a reader that
// strays out of its camera's bytes picks up something visibly wrong.
void fillNeighbours(TestBlock& block, int camera) {
    // The letter tells which slot stray bytes came from: 'A' is index 0, 'D' is index 3. The
    // chosen camera is left alone, so the caller still has to fill it.
    for (int i = 0; i < 4; ++i)
        if (i != camera) block.setCamera(i, 1, 1, QByteArray(255, char('A' + i)));
}
} // namespace

// Qt Test runs the private slots one by one and feeds each test the rows of the slot with the same
// name plus _data. The class has no fields, so nothing is carried from one test to the next.
class TestHostkitReader : public QObject {
    Q_OBJECT
private slots:
    void readsOneCamera_data();
    void readsOneCamera();
    void refusesUnusableBlock_data();
    void refusesUnusableBlock();
    void refusesBlockOthersMayWrite_data();
    void refusesBlockOthersMayWrite();
    void opensBlockNamedByEnvironment();
    void mapsReadOnly();
    void rejectsBadCameraAndClosedBlock();
    void staysBoundedWhileWriterChangesBytes();
    void readsTimingRecord_data();
    void readsTimingRecord();
};

// Here slot holds the raw bytes put into the block and text what the reader must return for them.
// Cameras are indexes from 0, so the row called camera 1 uses index 0.
void TestHostkitReader::readsOneCamera_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("camera");
    QTest::addColumn<int>("running");
    QTest::addColumn<int>("person");
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QByteArray>("text");
    const QByteArray time("2024-05-01 12:00:00.123");
    QTest::newRow("camera 1 person") << 1028 << 0 << 1 << 1 << time << time;
    QTest::newRow("camera 2 no person") << 1028 << 1 << 1 << 0 << time << time;
    QTest::newRow("camera 3 stopped, empty") << 1028 << 2 << 0 << 0 << QByteArray() << QByteArray();
    QTest::newRow("254 characters") << 1028 << 3 << 1 << 1 << QByteArray(254, 'x') << QByteArray(254, 'x');
    // A slot of 255 bytes with no NUL leaves no room for a terminator, so the reader must give up
    // the last character and return 254.
    QTest::newRow("no terminator") << 1028 << 1 << 1 << 1 << QByteArray(255, 'y') << QByteArray(254, 'y');
    // Index 3 is the last text slot and the running flags follow it from byte 1024. An overrun
    // here would read flag bytes instead of another camera's letters.
    QTest::newRow("no terminator at the end")
        << 1028 << 3 << 0 << 1 << QByteArray(255, 'z') << QByteArray(254, 'z');
    // The explicit length 6 keeps the NUL after the five characters, and 249 more bytes fill the
    // slot to 255. The text must end at that NUL.
    QTest::newRow("old bytes after the terminator")
        << 1028 << 2 << 1 << 0 << QByteArray("12:00", 6) + QByteArray(249, 'o') << QByteArray("12:00");
    // 1028 bytes is a minimum, not an exact size: the same offsets must hold in a longer block.
    QTest::newRow("larger block") << 4096 << 3 << 1 << 1 << time << time;
}

void TestHostkitReader::readsOneCamera() {
    QFETCH(int, size);
    QFETCH(int, camera);
    QFETCH(int, running);
    QFETCH(int, person);
    QFETCH(QByteArray, slot);
    QFETCH(QByteArray, text);
    TestBlock written(hostkit::privateName("read"), size_t(size));
    QVERIFY(written.ok());
    fillNeighbours(written, camera);
    written.setCamera(camera, running, person, slot);

    zkv_status_block block = {};
    QCOMPARE(zkv_status_open(&block, written.name().constData()), int(ZKV_STATUS_OK));
    int result = -1;
    const Camera read = readCamera(block, camera, &result);
    QCOMPARE(result, int(ZKV_STATUS_OK));
    QCOMPARE(read.running, running);
    QCOMPARE(read.person, person);
    QCOMPARE(read.text, text);
    // The neighbours are read through the same open block. Each has 255 letters in its slot and
    // must come back as 254, with both flags still 1.
    for (int i = 0; i < 4; ++i) {
        if (i == camera) continue;
        const Camera other = readCamera(block, i);
        QCOMPARE(other.running, 1);
        QCOMPARE(other.person, 1);
        QCOMPARE(other.text, QByteArray(254, char('A' + i)));
    }
    zkv_status_close(&block);
    // Closing clears base, which is how the tests here tell a closed block from an open one.
    QVERIFY(block.base == nullptr);
}

void TestHostkitReader::refusesUnusableBlock_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("size"); // -1: not created
    QTest::addColumn<int>("result");
    QTest::newRow("no block") << hostkit::privateName("none") << -1 << int(ZKV_STATUS_NO_BLOCK);
    // One byte short of the 1028 the reader needs, so this pins the exact limit.
    QTest::newRow("1027 bytes") << hostkit::privateName("small") << 1027 << int(ZKV_STATUS_TOO_SMALL);
    // A block of length 0 does exist, so the answer must be the size and not a missing block.
    QTest::newRow("empty") << hostkit::privateName("empty") << 0 << int(ZKV_STATUS_TOO_SMALL);
    // No such block exists either, but the name has to be refused before that matters.
    QTest::newRow("slash inside the name")
        << QByteArray("/zkvtest-hostkit/x") << -1 << int(ZKV_STATUS_BAD_ARGUMENT);
}

void TestHostkitReader::refusesUnusableBlock() {
    QFETCH(QByteArray, name);
    QFETCH(int, size);
    QFETCH(int, result);
    // The pointer keeps a created block alive until the test ends. Rows with size -1 leave it
    // null, while size 0 still creates a block.
    std::unique_ptr<TestBlock> written;
    if (size >= 0) {
        written.reset(new TestBlock(name, size_t(size)));
        QVERIFY(written->ok());
    }
    zkv_status_block block = {};
    QCOMPARE(zkv_status_open(&block, name.constData()), result);
    QVERIFY(block.base == nullptr);
    // After a failed open the struct must behave like a closed one: a read is refused, and closing
    // it does no harm.
    int readResult = -1;
    readCamera(block, 0, &readResult);
    QCOMPARE(readResult, int(ZKV_STATUS_BAD_ARGUMENT));
    zkv_status_close(&block);
}

void TestHostkitReader::refusesBlockOthersMayWrite_data() {
    // The tool's test takes its rows from the same helper, so the library and the program are held
    // to the same modes and owners.
    hostkit::addForeignBlockRows();
}

// Someone else could hold every person flag at 0 in such a block while the host trusts it.
void TestHostkitReader::refusesBlockOthersMayWrite() {
    QFETCH(int, mode);
    QFETCH(int, owner);
    TestBlock written(hostkit::privateName("foreign"), hostkit::kBlockSize);
    QVERIFY(written.ok());
    // Giving a block to another user normally needs privileges, so a refusal by the system skips
    // the row instead of failing it.
    if (!written.setModeAndOwner(mode_t(mode), owner))
        QSKIP(qPrintable(QString("cannot hand the block to another user here: ") + std::strerror(errno)));
    zkv_status_block block = {};
    QCOMPARE(zkv_status_open(&block, written.name().constData()), int(ZKV_STATUS_UNTRUSTED));
    QVERIFY(block.base == nullptr);
    QVERIFY(QByteArray(zkv_status_result_text(ZKV_STATUS_UNTRUSTED)).contains("not trusted"));
}

// Without a name the reader takes the one ZKV_STATUS_NAME gives, as the monitor does.
void TestHostkitReader::opensBlockNamedByEnvironment() {
    TestBlock written(hostkit::privateName("env"), hostkit::kBlockSize);
    QVERIFY(written.ok());
    written.setCamera(2, 1, 1, "from the environment");
    char name[ZKV_STATUS_NAME_MAX + 1];
    {
        // The block's name starts with a slash and mid(1) drops it, so the reader has to put it
        // back: the next lines expect the full name.
        zkvtest::ScopedEnv own("ZKV_STATUS_NAME", written.name().mid(1));
        QCOMPARE(zkv_status_default_name(name, sizeof(name)), int(ZKV_STATUS_OK));
        QCOMPARE(QByteArray(name), written.name());
        zkv_status_block block = {};
        // A null name means the default one, so this open must reach the block written above.
        QCOMPARE(zkv_status_open(&block, nullptr), int(ZKV_STATUS_OK));
        const Camera read = readCamera(block, 2);
        QCOMPARE(read.person, 1);
        QCOMPARE(read.text, QByteArray("from the environment"));
        zkv_status_close(&block);
    }
    {
        // A bad name in the environment is an error for both calls. Neither may fall back to the
        // built-in name, which could show the host some other block.
        zkvtest::ScopedEnv bad("ZKV_STATUS_NAME", "zkvtest/x");
        zkv_status_block block = {};
        QCOMPARE(zkv_status_open(&block, nullptr), int(ZKV_STATUS_BAD_ARGUMENT));
        QCOMPARE(zkv_status_default_name(name, sizeof(name)), int(ZKV_STATUS_BAD_ARGUMENT));
        // The buffer still held the good name from the first part. It must be emptied on failure,
        // so that a caller who misses the result cannot go on with an old name.
        QCOMPARE(name[0], '\0');
    }
    zkvtest::ScopedEnv unset("ZKV_STATUS_NAME", QByteArray());
    QCOMPARE(zkv_status_default_name(name, sizeof(name)), int(ZKV_STATUS_OK));
    // ZKV_STATUS_NAME is both the environment variable and a macro; the macro holds the built-in
    // name expected here.
    QCOMPARE(QByteArray(name), QByteArray(ZKV_STATUS_NAME));
}

// A host must never be able to change what the monitor publishes.
void TestHostkitReader::mapsReadOnly() {
    TestBlock written(hostkit::privateName("ro"), hostkit::kBlockSize);
    QVERIFY(written.ok());
    zkv_status_block block = {};
    QCOMPARE(zkv_status_open(&block, written.name().constData()), int(ZKV_STATUS_OK));
    // Asking the kernel for the mapping's rights avoids a trial write, which would end the test
    // program with a signal if the mapping is read-only as it should be.
    QFile maps("/proc/self/maps");
    QVERIFY(maps.open(QIODevice::ReadOnly | QIODevice::Text));
    // A line in maps starts with the range in hex without 0x, such as 7f12a4c3d000-7f12a4c3e000.
    // The dash makes the whole start address match, not just its first digits.
    const QByteArray start = QByteArray::number(quintptr(block.base), 16) + "-";
    QByteArray perms;
    for (const QByteArray& line : maps.readAll().split('\n'))
        if (line.startsWith(start)) perms = line.split(' ').value(1);
    // Readable, not writable, not executable and shared. The s matters too: a private mapping
    // would show p. If no line matched, perms is empty and this fails.
    QCOMPARE(perms, QByteArray("r--s"));
    zkv_status_close(&block);
}

void TestHostkitReader::rejectsBadCameraAndClosedBlock() {
    TestBlock written(hostkit::privateName("bad"), hostkit::kBlockSize);
    QVERIFY(written.ok());
    zkv_status_block block = {};
    QCOMPARE(zkv_status_open(&block, written.name().constData()), int(ZKV_STATUS_OK));
    // Valid indexes are 0 to 3, so -1 and 4 sit just outside the range on either side.
    for (int camera : {-1, 4, 100}) {
        int result = -1;
        readCamera(block, camera, &result);
        QCOMPARE(result, int(ZKV_STATUS_BAD_ARGUMENT));
    }
    QCOMPARE(zkv_status_read_camera(&block, 0, nullptr), int(ZKV_STATUS_BAD_ARGUMENT));
    zkv_status_close(&block);
    // The second close finds a block already cleared and must do nothing. The read after it must
    // be refused, not reach into memory that is no longer mapped.
    zkv_status_close(&block);
    int result = -1;
    readCamera(block, 0, &result);
    QCOMPARE(result, int(ZKV_STATUS_BAD_ARGUMENT));
    QCOMPARE(zkv_status_open(nullptr, written.name().constData()), int(ZKV_STATUS_BAD_ARGUMENT));
}

// A writer that never pauses: every read still ends, with a terminated text and one
// of the flag values the writer used.
void TestHostkitReader::staysBoundedWhileWriterChangesBytes() {
    TestBlock written(hostkit::privateName("busy"), hostkit::kBlockSize);
    QVERIFY(written.ok());
    // Both threads use this flag, so it is atomic; the loop in the writer checks it once per
    // round.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // volatile makes the compiler keep every store, so that the bytes really change during
        // each round.
        volatile unsigned char* bytes = written.bytes();
        for (unsigned n = 0; !stop; ++n) {
            // Each round uses one letter and one flag value: round 27 writes 'b' and person 1.
            const unsigned char c = static_cast<unsigned char>('a' + n % 26);
            bytes[0] = n % 2; // person flag, then the text, as the monitor orders them
            // All 255 bytes are overwritten, so the writer never leaves a terminator behind and
            // the reader must supply its own.
            for (int i = 0; i < 255; ++i)
                bytes[4 + i] = c;
            bytes[1024] = 1;
        }
    });
    zkv_status_block block = {};
    QCOMPARE(zkv_status_open(&block, written.name().constData()), int(ZKV_STATUS_OK));
    QElapsedTimer timer;
    timer.start();
    int reads = 0;
    // The findings are collected in one value because a failing QVERIFY returns at once. Leaving
    // while the thread is still joinable would terminate the whole program.
    bool allSound = true;
    // Two limits apply, 300 ms or 200000 reads, whichever comes first.
    while (timer.elapsed() < 300 && reads < 200000) {
        int result = -1;
        const Camera read = readCamera(block, 0, &result);
        ++reads;
        // A busy result is accepted, since the bytes may never hold still. Length and person flag
        // are checked even then, so the struct has to be filled in that case as well.
        allSound = allSound && (result == ZKV_STATUS_OK || result == ZKV_STATUS_BUSY) &&
                   read.text.size() <= 254 && (read.person == 0 || read.person == 1);
    }
    // The writer must have ended before the block goes out of scope, because it writes straight
    // into the block's bytes.
    stop = true;
    writer.join();
    zkv_status_close(&block);
    QVERIFY(allSound);
    // Guards against a pass with hardly any reads, as when a single call takes up most of the
    // time.
    QVERIFY(reads > 10);
}

void TestHostkitReader::readsTimingRecord_data() {
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QByteArray>("marker"); // empty: no record written
    // The value is subtracted from the current time to get the record's timestamp, so a negative
    // one puts the record in the future.
    QTest::addColumn<qint64>("aheadNs");    // written this long before the read; < 0: after it
    QTest::addColumn<uint>("p95Us");
    QTest::addColumn<uint>("samples");
    QTest::addColumn<int>("result");
    const QByteArray time("2024-05-01 12:00:00.123");
    const qint64 ms = 1000000;
    QTest::newRow("37 ms over 90 frames")
        << time << hostkit::kTimingMarker << 1500 * ms << 37000u << 90u << int(ZKV_STATUS_OK);
    // The special value goes through the p95 field unchanged, with a count of 0. The record itself
    // is still valid, so the result is OK.
    QTest::newRow("no frame with a known arrival")
        << time << hostkit::kTimingMarker << 20 * ms << hostkit::kNoSamples << 0u << int(ZKV_STATUS_OK);
    // One hour ahead: 3600000 times 1000000 ns.
    QTest::newRow("written ahead of this clock")
        << time << hostkit::kTimingMarker << -3600000 * ms << 5000u << 3u << int(ZKV_STATUS_OK);
    QTest::newRow("older monitor: zeros")
        << time << QByteArray() << 0LL << 0u << 0u << int(ZKV_STATUS_NO_TIMING);
    // Here the text runs on for 224 characters and straight into the marker bytes, with no NUL
    // before them. The marker alone must not make this a record, and the text must come back
    // whole.
    QTest::newRow("older monitor: its text reaches the record")
        << QByteArray(224, 'x') + hostkit::kTimingMarker + QByteArray(20, 'x') << QByteArray() << 0LL << 0u
        << 0u << int(ZKV_STATUS_NO_TIMING);
    QTest::newRow("another marker") << time << QByteArray("ZKS\x01", 4) << 0LL << 0u << 0u
                                    << int(ZKV_STATUS_NO_TIMING);
    // ZKT with another last byte has its own result, so a host can tell a version it does not know
    // from a slot with no record. ZKS in the row above is simply no record.
    QTest::newRow("a later version") << time << QByteArray("ZKT\x02", 4) << 0LL << 0u << 0u
                                     << int(ZKV_STATUS_TIMING_VERSION_UNKNOWN);
}

// The record in the tail of the slot, read back; a block without one says so, and the time
// text never carries the record's bytes.
void TestHostkitReader::readsTimingRecord() {
    QFETCH(QByteArray, slot);
    QFETCH(QByteArray, marker);
    QFETCH(qint64, aheadNs);
    QFETCH(uint, p95Us);
    QFETCH(uint, samples);
    QFETCH(int, result);
    TestBlock written(hostkit::privateName("timing"), hostkit::kBlockSize);
    QVERIFY(written.ok());
    fillNeighbours(written, 1);
    // The slot goes in before the record, because the record lies in the slot's tail and a later
    // slot write could cover it.
    written.setCamera(1, 1, 0, slot);
    const std::int64_t writtenNs = hostkit::monotonicNs() - aheadNs;
    if (!marker.isEmpty()) written.setTiming(1, marker, writtenNs, p95Us, samples);

    zkv_status_block block = {};
    QCOMPARE(zkv_status_open(&block, written.name().constData()), int(ZKV_STATUS_OK));
    zkv_camera_timing timing;
    // The fill shows that a failed read really sets the fields to 0, as checked further down, and
    // does not just leave them alone.
    std::memset(&timing, 0x55, sizeof(timing));
    // Clock readings on both sides of the call give the range the age may lie in, so the test
    // needs no guessed tolerance.
    const std::int64_t before = hostkit::monotonicNs();
    QCOMPARE(zkv_status_read_timing(&block, 1, &timing), result);
    const std::int64_t after = hostkit::monotonicNs();
    if (result == ZKV_STATUS_OK) {
        QCOMPARE(timing.written_ns, writtenNs);
        if (aheadNs < 0) {
            // A timestamp ahead of the clock gives exactly -1, not the negative difference of an
            // hour.
            QCOMPARE(timing.age_ns, std::int64_t(-1));
        } else {
            QVERIFY(timing.age_ns >= before - writtenNs && timing.age_ns <= after - writtenNs);
        }
        QCOMPARE(uint(timing.arrival_p95_us), p95Us);
        QCOMPARE(uint(timing.arrival_samples), samples);
    } else {
        QCOMPARE(timing.written_ns, std::int64_t(0));
        QCOMPARE(timing.age_ns, std::int64_t(0));
        QCOMPARE(uint(timing.arrival_samples), 0u);
    }
    zkv_camera_status status;
    std::memset(&status, 0x55, sizeof(status));
    QCOMPARE(zkv_status_read_camera(&block, 1, &status), int(ZKV_STATUS_OK));
    const QByteArray text(status.time_text, int(strnlen(status.time_text, 255)));
    QCOMPARE(text, slot.left(254));
    // Everything after the text must be NUL up to 255 bytes. For the 23 characters of the usual
    // time that is 232 bytes, so neither the record nor the 0x55 fill may show through.
    QCOMPARE(QByteArray(status.time_text + text.size(), 255 - text.size()),
             QByteArray(255 - text.size(), '\0'));
    // Its neighbours' full slots are no record.
    QCOMPARE(zkv_status_read_timing(&block, 0, &timing), int(ZKV_STATUS_NO_TIMING));
    // The timing read refuses the same misuse as the camera read: an index past 3, a null result
    // struct and a closed block.
    QCOMPARE(zkv_status_read_timing(&block, 4, &timing), int(ZKV_STATUS_BAD_ARGUMENT));
    QCOMPARE(zkv_status_read_timing(&block, 1, nullptr), int(ZKV_STATUS_BAD_ARGUMENT));
    zkv_status_close(&block);
    QCOMPARE(zkv_status_read_timing(&block, 1, &timing), int(ZKV_STATUS_BAD_ARGUMENT));
}

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestHostkitReader)
#include "tst_HostkitReader.moc"

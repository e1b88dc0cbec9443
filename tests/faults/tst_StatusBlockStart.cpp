// The real program's start against what it finds: a status block another user may write is
// left untouched, running flags left by a run that died are cleared (person flags and times
// stay), and a second monitor sharing the block or the data root ends before it touches
// the block, whatever its runtime folder.
#include "FaultSupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using zkvtest::MonitorProcess;
using zkvtest::StatusBlockView;

namespace {
constexpr int kSize = StatusBlockView::kSize;
// Offset of the first running flag. Four person flags come first, then four time texts of 255
// bytes: 4 + 4 * 255 = 1024. Camera i's running flag is at kRunning + i, so the last is byte 1027.
constexpr int kRunning = 1024;

// Every camera running with a person at a known time, as a crashed run leaves it.
QByteArray crashedRunBytes() {
    // The zero fill also ends each time text: the copy below brings 23 characters and no
    // terminator.
    QByteArray bytes(kSize, '\0');
    const QByteArray time = "2024-05-01 12:00:00.123";
    for (int i = 0; i < 4; ++i) {
        bytes[i] = 1;
        bytes[kRunning + i] = 1;
        // Slot i starts at 4 + 255 * i, so the third camera's text (i = 2) starts at byte 514.
        std::memcpy(bytes.data() + 4 + 255 * i, time.constData(), size_t(time.size()));
    }
    return bytes;
}

// Replaces the block with a new one holding these bytes. Content that is not exactly kSize long
// makes it return false, as the count written is compared with kSize.
bool writeBlock(const QByteArray& bytes, mode_t mode) {
    StatusBlockView::removeBlock();
    const int fd = shm_open(StatusBlockView::name().constData(), O_CREAT | O_EXCL | O_RDWR, 0600);
    if (fd < 0) return false;
    const std::vector<char> data(bytes.begin(), bytes.end());
    // The mode is set by fchmod because shm_open applies the umask: with umask 022, a requested
    // 0666 would become 0644 and the block would no longer be writable by others.
    const bool ok = ftruncate(fd, kSize) == 0 && pwrite(fd, data.data(), data.size(), 0) == kSize &&
                    fchmod(fd, mode) == 0;
    close(fd);
    return ok;
}

// Changes one byte of an existing block from outside the monitor. Without O_CREAT it returns false
// when there is no block, rather than making one.
bool setByte(int offset, char value) {
    const int fd = shm_open(StatusBlockView::name().constData(), O_RDWR, 0);
    const bool ok = fd >= 0 && pwrite(fd, &value, 1, offset) == 1;
    if (fd >= 0) close(fd);
    return ok;
}

// Returns an empty array when the block cannot be opened or is shorter than kSize. The mode then
// tells nothing by itself: it is 0 if the open failed, as st starts zeroed.
QByteArray blockBytes(int* mode = nullptr) {
    std::vector<char> bytes(kSize);
    const int fd = shm_open(StatusBlockView::name().constData(), O_RDONLY, 0);
    struct stat st {};
    const bool ok = fd >= 0 && fstat(fd, &st) == 0 && pread(fd, bytes.data(), kSize, 0) == kSize;
    if (fd >= 0) close(fd);
    if (mode) *mode = int(st.st_mode & 07777);
    return ok ? QByteArray(bytes.data(), kSize) : QByteArray();
}

// Picture mode opens no camera: the program only sets itself up, which is all these need.
bool startPictureMode(MonitorProcess& monitor, const QString& home) {
    // mkpath also succeeds on a folder that exists, so several monitors can be started on one
    // home.
    QDir().mkpath(home + "/pictures");
    return monitor.start(
        {"--product", "Vantor", "--cameraType", "Picture", "--pictureDir", home + "/pictures"});
}
const char* kSetUp = "UploadPermission ZKVMonitor"; // logged right after the block is opened
} // namespace

// The status block outlives a process and is shared by the slots, so each slot first replaces or
// removes it. Qt Test calls the _data slot first, then runs the slot of the same name once per
// row.
class TestStatusBlockStart : public QObject {
    Q_OBJECT
private slots:
    void blockOthersMayWriteIsLeftUntouched();
    void runningFlagsOfDeadRunAreCleared();
    void secondInstanceEndsBeforeTouchingAnything();
    void secondStartRefusedWhateverTheEnvironment_data();
    void secondStartRefusedWhateverTheEnvironment();
};

void TestStatusBlockStart::blockOthersMayWriteIsLeftUntouched() {
    QTemporaryDir home;
    MonitorProcess monitor(home.path(), false);
    const QByteArray before = crashedRunBytes();
    QVERIFY(writeBlock(before, 0666));
    zkvfaults::TOutput output(monitor, home.path() + "/output.txt");
    QVERIFY(startPictureMode(monitor, home.path()));
    QVERIFY2(output.waitFor(QString::fromUtf8("建立映射关系失败")), qPrintable(output.text()));
    QVERIFY2(output.waitFor("has mode 0666, so other users may write it"), qPrintable(output.text()));
    // The set-up line must still come: a refused block does not end the program.
    QVERIFY(monitor.waitForLog(kSetUp));
    QVERIFY2(monitor.stop(), qPrintable(output.text()));
    int mode = 0;
    // The bytes include running flags of 1, which a start that accepted the block would have
    // cleared. The mode is compared too, so tightening it to 0600 would also fail.
    QCOMPARE(blockBytes(&mode), before);
    QCOMPARE(mode, 0666);
}

void TestStatusBlockStart::runningFlagsOfDeadRunAreCleared() {
    QTemporaryDir home;
    MonitorProcess monitor(home.path(), false);
    const QByteArray before = crashedRunBytes();
    QVERIFY(writeBlock(before, 0600));
    zkvfaults::TOutput output(monitor, home.path() + "/output.txt");
    QVERIFY(startPictureMode(monitor, home.path()));
    // The block is read only after this line is logged, or the old flags might still be there, and
    // before the stop, so that the cleared flags are the work of the start and not of the end.
    QVERIFY2(monitor.waitForLog(kSetUp), qPrintable(output.text()));
    QByteArray expected = before;
    // Only bytes 1024 to 1027 may differ from the crashed run's; person flags and time texts are
    // compared unchanged.
    expected.replace(kRunning, 4, QByteArray(4, '\0'));
    QCOMPARE(blockBytes(), expected);
    QVERIFY2(monitor.stop(), qPrintable(output.text()));
}

void TestStatusBlockStart::secondInstanceEndsBeforeTouchingAnything() {
    QTemporaryDir home;
    MonitorProcess first(home.path(), false);
    StatusBlockView::removeBlock();
    zkvfaults::TOutput firstOutput(first, home.path() + "/first.txt");
    QVERIFY(startPictureMode(first, home.path()));
    QVERIFY2(first.waitForLog(kSetUp), qPrintable(firstOutput.text()));
    // A flag the second instance would clear if it reached the block.
    QVERIFY(setByte(kRunning + 2, 1));

    MonitorProcess second(home.path(), false);
    zkvfaults::TOutput secondOutput(second, home.path() + "/second.txt");
    QVERIFY(startPictureMode(second, home.path()));
    QVERIFY(second.waitForExit(20000));
    // A normal exit with status 1 tells a deliberate refusal from a crash.
    QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 1);
    // Taken while the first monitor runs, as QProcess gives 0 for a process that has ended.
    const QString pid = QString::number(first.process().processId());
    QVERIFY2(
        secondOutput.text().contains("ZKVMonitor does not start: another ZKVMonitor of this user is running "
                                     "(process " +
                                     pid),
        qPrintable(secondOutput.text()));
    QCOMPARE(int(blockBytes().at(kRunning + 2)), 1);
    QCOMPARE(first.process().state(), QProcess::Running);

    // The lock goes with the process, even one that is killed.
    first.process().kill();
    // A killed process runs no clean-up, so the flag set above is still 1 when the third monitor
    // starts.
    QVERIFY(first.waitForExit(10000));
    MonitorProcess third(home.path(), false);
    QVERIFY(startPictureMode(third, home.path()));
    // The flag falling to 0 shows that the third monitor got past the lock and reached the block.
    QVERIFY(zkvfaults::waitFor([&] { return blockBytes().at(kRunning + 2) == 0; }, 20000));
    QVERIFY(third.stop());
}

// All rows share the data root. The first two also share the block and vary only the runtime
// folder; the last has a block of its own, so only the data root can stop it.
void TestStatusBlockStart::secondStartRefusedWhateverTheEnvironment_data() {
    QTest::addColumn<QString>("runtime"); // "" unsets XDG_RUNTIME_DIR
    QTest::addColumn<QByteArray>("blockName");
    QTest::addColumn<bool>("locksDataRoot");
    const QByteArray ownName = qgetenv(StatusBlockView::kNameVariable);
    QTest::newRow("runtime folder unset") << QString() << ownName << false;
    QTest::newRow("another runtime folder") << QString("other-run") << ownName << false;
    QTest::newRow("another block, same data root") << QString("run") << ownName + "-second" << true;
}

void TestStatusBlockStart::secondStartRefusedWhateverTheEnvironment() {
    QFETCH(QString, runtime);
    QFETCH(QByteArray, blockName);
    QFETCH(bool, locksDataRoot);
    QTemporaryDir home;
    MonitorProcess first(home.path(), false);
    StatusBlockView::removeBlock();
    zkvfaults::TOutput firstOutput(first, home.path() + "/first.txt");
    QVERIFY(startPictureMode(first, home.path()));
    QVERIFY2(first.waitForLog(kSetUp), qPrintable(firstOutput.text()));
    // Picture mode opens no camera, so this 1 is set by hand as the mark that a second start would
    // clear.
    QVERIFY(setByte(kRunning, 1));

    MonitorProcess second(home.path(), false);
    if (runtime.isEmpty()) {
        second.env().remove("XDG_RUNTIME_DIR");
    } else {
        QDir().mkpath(home.path() + "/" + runtime);
        second.env().insert("XDG_RUNTIME_DIR", home.path() + "/" + runtime);
    }
    second.env().insert(StatusBlockView::kNameVariable, blockName);
    zkvfaults::TOutput secondOutput(second, home.path() + "/second.txt");
    QVERIFY(startPictureMode(second, home.path()));
    // The first monitor's running byte is sampled for as long as the second one lives.
    bool runningKept = true;
    // Waits at most 400 * 50 ms = 20 s. Sampling on the way can catch a flag that is cleared and
    // later set back, which the check at the end would miss.
    for (int i = 0; i < 400 && !second.waitForExit(50); ++i)
        runningKept = runningKept && blockBytes().at(kRunning) == 1;
    // Removed before the checks, since a failing check returns at once and would leave the second
    // block behind.
    if (blockName != qgetenv(StatusBlockView::kNameVariable)) shm_unlink(("/" + blockName).constData());
    // The loop also ends when its time runs out, so the exit has to be checked.
    QCOMPARE(second.process().state(), QProcess::NotRunning);
    QCOMPARE(second.exitCode(), 1);
    QVERIFY(runningKept);
    QCOMPARE(int(blockBytes().at(kRunning)), 1);
    // Where block and data root are both shared, the message is expected to name the block's lock.
    const QString lock =
        locksDataRoot ? first.monitorDir() + "/ZKVMonitor.lock" : "status block " + StatusBlockView::name();
    const QString message =
        "ZKVMonitor does not start: another ZKVMonitor of this user is running (process " +
        QString::number(first.process().processId()) + ", lock " + lock + ")";
    QVERIFY2(secondOutput.text().contains(message), qPrintable(secondOutput.text()));
    QCOMPARE(first.process().state(), QProcess::Running);
    QVERIFY2(first.stop(), qPrintable(firstOutput.text()));
}

QTEST_GUILESS_MAIN(TestStatusBlockStart)
#include "tst_StatusBlockStart.moc"

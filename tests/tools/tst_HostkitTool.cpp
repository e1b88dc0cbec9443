// zkv-status and the integrators' example program, against blocks written by the test.
#include "HostkitBlock.h"
#include "HostkitRun.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>

using hostkit::runProgram;
using hostkit::RunResult;
using hostkit::TestBlock;

namespace {
// One camera as the program printed it, whichever output it came from. The parsers fill it by
// position, so the order of the fields must match their initialiser lists. The camera number is
// the printed one and counts from 1.
struct Row {
    int camera = 0;
    int running = -1;
    int person = -1;
    QString text;
    // The timing columns as shown: "-" in the table and null in JSON read as "-".
    QString ageMs;
    QString p95Ms;
    QString samples;
};

// Table rows have fixed columns: camera 8, running 9, person 8, age_ms 10, p95_ms 10,
// samples 9, then the time text.
Row parseTableRow(const QByteArray& line) {
    // Decoding comes first so that the columns are counted in characters. In bytes, a text with
    // Chinese in it would have a different length.
    const QString s = QString::fromUtf8(line);
    // The widths add up to 8 + 9 + 8 + 10 + 10 + 9 = 54, where the time text starts. It stands
    // last in the line but fourth in Row, hence the order here. It is not trimmed, so stray spaces
    // around it make a comparison fail.
    return {
        s.left(8).trimmed().toInt(), s.mid(8, 9).trimmed().toInt(), s.mid(17, 8).trimmed().toInt(), s.mid(54),
        s.mid(25, 10).trimmed(),     s.mid(35, 10).trimmed(),       s.mid(45, 9).trimmed()};
}

// Keeps null and a missing key apart: null reads as "-", while a key that is absent or holds some
// other type reads as "not a number" and fails the comparison. Whole numbers lose their decimals,
// so 12.0 reads as "12".
QString jsonNumber(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(key);
    if (v.isNull()) return "-";
    return v.isDouble() ? QString::number(v.toDouble()) : "not a number";
}

Row parseJsonCamera(const QJsonObject& o) {
    // The default of -1 keeps a missing flag from passing as 0, which is a valid value.
    return {o.value("camera").toInt(),        o.value("running").toInt(-1),
            o.value("person").toInt(-1),      o.value("time").toString(),
            jsonNumber(o, "decision_age_ms"), jsonNumber(o, "arrival_to_block_p95_ms"),
            jsonNumber(o, "arrival_samples")};
}

Row parseLine(const QByteArray& line, bool json) {
    // A line that is not valid JSON becomes an empty object, so its Row has camera 0 and both
    // flags at -1 and cannot match an expected one.
    return json ? parseJsonCamera(QJsonDocument::fromJson(line).object()) : parseTableRow(line);
}

// Collects the complete lines a running process prints.
class LineReader {
public:
    // Keeps only a reference, so the process has to outlive the reader.
    explicit LineReader(QProcess& process) : mProcess(process) {}
    // The count is the total since the reader was made, not the number of new lines, and enough
    // lines already collected end the call at once. It returns false when the time runs out first.
    // More lines than asked for may be collected if they arrive together.
    bool waitForLines(int count, int timeoutMs = 10000) {
        QElapsedTimer timer;
        timer.start();
        while (mLines.size() < count && timer.elapsed() < timeoutMs) {
            // Short waits let the loop check the overall limit. The return value is not needed,
            // because whatever has arrived is read next in either case.
            mProcess.waitForReadyRead(100);
            mBuffer += mProcess.readAllStandardOutput();
            int end;
            // One read may bring several lines or part of one. From "ab\ncd" the line "ab" is
            // stored and "cd" stays in the buffer until its line end arrives.
            while ((end = mBuffer.indexOf('\n')) >= 0) {
                mLines << mBuffer.left(end);
                mBuffer.remove(0, end + 1);
            }
        }
        return mLines.size() >= count;
    }
    const QList<QByteArray>& lines() const { return mLines; }

private:
    QProcess& mProcess;
    // Holds the bytes after the last line end seen so far.
    QByteArray mBuffer;
    QList<QByteArray> mLines;
};

} // namespace

// These tests start the real programs and judge them by exit code, standard output and standard
// error. Success is 0; a block that cannot be used and a wrong command line both give 2. As in the
// reader's test, each _data slot feeds the test it is named after.
class TestHostkitTool : public QObject {
    Q_OBJECT
private slots:
    void showsCameraValues_data();
    void showsCameraValues();
    void refusesUnusableBlock_data();
    void refusesUnusableBlock();
    void refusesBlockOthersMayWrite_data();
    void refusesBlockOthersMayWrite();
    void readsBlockNamedByEnvironment();
    void rejectsBadUsage_data();
    void rejectsBadUsage();
    void printsHelp();
    void watchPrintsEachChange_data();
    void watchPrintsEachChange();
    void watchStopsOnSignal_data();
    void watchStopsOnSignal();
    void exampleProgramReadsBlock();
    void showsTiming_data();
    void showsTiming();
};

void TestHostkitTool::showsCameraValues_data() {
    QTest::addColumn<int>("camera");
    QTest::addColumn<int>("running");
    QTest::addColumn<int>("person");
    QTest::addColumn<QByteArray>("slot");
    // The expected text has two columns because the outputs treat unprintable bytes differently;
    // only the last row makes use of that.
    QTest::addColumn<QString>("tableText");
    QTest::addColumn<QString>("jsonText");
    const QString time("2024-05-01 12:00:00.123");
    QTest::newRow("person found") << 0 << 1 << 1 << time.toUtf8() << time << time;
    QTest::newRow("stopped, no person") << 2 << 0 << 0 << time.toUtf8() << time << time;
    QTest::newRow("254 characters") << 3 << 1 << 0 << QByteArray(254, 'a') << QString(254, 'a')
                                    << QString(254, 'a');
    // The full slot without a NUL loses its last character here too, as in the library.
    QTest::newRow("no terminator") << 1 << 1 << 1 << QByteArray(255, 'x') << QString(254, 'x')
                                   << QString(254, 'x');
    // In the table the tab and the invalid byte 0xff each become a question mark, so one text
    // cannot upset the line. JSON can carry the tab, and the invalid byte becomes the replacement
    // character U+FFFD, written here as ef bf bd.
    QTest::newRow("quote, control byte, Chinese, broken byte")
        << 1 << 1 << 0 << QByteArray("a\"b\\c\td 中文 \xff!") << QString::fromUtf8("a\"b\\c?d 中文 ?!")
        << QString::fromUtf8("a\"b\\c\td 中文 \xef\xbf\xbd!");
}

void TestHostkitTool::showsCameraValues() {
    QFETCH(int, camera);
    QFETCH(int, running);
    QFETCH(int, person);
    QFETCH(QByteArray, slot);
    QFETCH(QString, tableText);
    QFETCH(QString, jsonText);
    TestBlock block(hostkit::privateName("show"), hostkit::kBlockSize);
    QVERIFY(block.ok());
    // The other cameras get the opposite flags and a text with their own index, so a mix-up shows
    // in every column. With running 1 and person 0, they have 0 and 1. The chosen camera is filled
    // here as well and then overwritten.
    for (int i = 0; i < 4; ++i)
        block.setCamera(i, 1 - running, 1 - person, "other " + QByteArray::number(i));
    block.setCamera(camera, running, person, slot);
    const QString name = QString::fromLatin1(block.name());

    const RunResult table = runProgram("zkv-status", {"--name", name});
    QVERIFY2(table.finished && table.exitCode == 0, table.err.constData());
    const QList<QByteArray> lines = table.out.split('\n');
    QCOMPARE(lines.value(0), QByteArray("camera  running  person  age_ms    p95_ms    samples  time"));
    QCOMPARE(lines.size(), 6); // header, four rows, the empty rest after the last line end
    for (int i = 0; i < 4; ++i) {
        const Row row = parseTableRow(lines.value(1 + i));
        QCOMPARE(row.camera, i + 1);
        QCOMPARE(row.running, i == camera ? running : 1 - running);
        QCOMPARE(row.person, i == camera ? person : 1 - person);
        QCOMPARE(row.text, i == camera ? tableText : QString("other %1").arg(i));
    }

    const RunResult json = runProgram("zkv-status", {"--json", "--name", name});
    QVERIFY2(json.finished && json.exitCode == 0, json.err.constData());
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(json.out, &error).object();
    // Without this check broken JSON would give an empty object, and the test would fail later
    // with a misleading message.
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    QCOMPARE(root.value("name").toString(), name);
    const QJsonArray cameras = root.value("cameras").toArray();
    QCOMPARE(cameras.size(), 4);
    const Row row = parseJsonCamera(cameras.at(camera).toObject());
    QCOMPARE(row.camera, camera + 1);
    QCOMPARE(row.running, running);
    QCOMPARE(row.person, person);
    QCOMPARE(row.text, jsonText);
    // The next camera, wrapping from index 3 to 0, must still have the opposite flag.
    QCOMPARE(parseJsonCamera(cameras.at((camera + 1) % 4).toObject()).running, 1 - running);
}

void TestHostkitTool::refusesUnusableBlock_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("size"); // -1: not created
    // A piece of the message a user must see; the exit code is 2 for all these rows and could not
    // tell them apart.
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("no block") << hostkit::privateName("none") << -1
                              << QByteArray("no monitor has created it");
    // The limit is one byte higher, and the message is expected to name it.
    QTest::newRow("1027 bytes") << hostkit::privateName("small") << 1027
                                << QByteArray("smaller than 1028 bytes");
    QTest::newRow("bad name") << QByteArray("/zkvtest-hostkit/x") << -1
                              << QByteArray("not a valid block name");
}

void TestHostkitTool::refusesUnusableBlock() {
    QFETCH(QByteArray, name);
    QFETCH(int, size);
    QFETCH(QByteArray, message);
    // Rows with size -1 create nothing and leave this null. Otherwise the block must stay alive
    // while the programs run.
    std::unique_ptr<TestBlock> block;
    if (size >= 0) {
        block.reset(new TestBlock(name, size_t(size)));
        QVERIFY(block->ok());
    }
    // The table, JSON and watch modes must refuse alike. In particular, --watch must end with an
    // error and not wait for a block to appear.
    for (const QStringList& mode : {QStringList(), QStringList{"--json"}, QStringList{"--watch", "10"}}) {
        const RunResult r = runProgram("zkv-status", mode + QStringList{"--name", QString::fromLatin1(name)});
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 2);
        // The message has to name the block as well, so the user can tell which one was tried.
        QVERIFY2(r.err.contains(message) && r.err.contains(name), r.err.constData());
        // Nothing goes to standard output on failure, so a script reading it gets no partial
        // answer.
        QCOMPARE(r.out, QByteArray());
    }
}

void TestHostkitTool::refusesBlockOthersMayWrite_data() {
    hostkit::addForeignBlockRows();
}

void TestHostkitTool::refusesBlockOthersMayWrite() {
    QFETCH(int, mode);
    QFETCH(int, owner);
    TestBlock block(hostkit::privateName("foreign"), hostkit::kBlockSize);
    QVERIFY(block.ok());
    // The system may not allow the change of owner for an ordinary user; the row is then skipped,
    // since it could not show anything.
    if (!block.setModeAndOwner(mode_t(mode), owner))
        QSKIP(qPrintable(QString("cannot hand the block to another user here: ") + std::strerror(errno)));
    const RunResult r = runProgram("zkv-status", {"--name", QString::fromLatin1(block.name())});
    QCOMPARE(r.exitCode, 2);
    // The error has to give the reason and the name, so that the user can look into the block's
    // owner and mode.
    QVERIFY2(r.err.contains("is not trusted: another user owns it or may write it") &&
                 r.err.contains(block.name()),
             r.err.constData());
    QCOMPARE(r.out, QByteArray());
}

// Without --name the tool reads the block ZKV_STATUS_NAME names, as the monitor writes it.
void TestHostkitTool::readsBlockNamedByEnvironment() {
    TestBlock block(hostkit::privateName("env"), hostkit::kBlockSize);
    QVERIFY(block.ok());
    block.setCamera(1, 1, 1, "own block");
    {
        // The name is set without its leading slash, and the tool must report it with the slash.
        // The setting has to be in place before the program starts, since that is when it gets its
        // environment.
        zkvtest::ScopedEnv own("ZKV_STATUS_NAME", block.name().mid(1));
        const RunResult r = runProgram("zkv-status", {"--json"});
        QVERIFY2(r.finished && r.exitCode == 0, r.err.constData());
        const QJsonObject root = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(root.value("name").toString(), QString::fromLatin1(block.name()));
        // Index 1 in the array is the camera set above.
        const Row row = parseJsonCamera(root.value("cameras").toArray().at(1).toObject());
        QCOMPARE(row.person, 1);
        QCOMPARE(row.text, QString("own block"));
    }
    zkvtest::ScopedEnv bad("ZKV_STATUS_NAME", "zkvtest/x");
    const RunResult r = runProgram("zkv-status", {});
    QCOMPARE(r.exitCode, 2);
    // Here the message names the variable, because no name was given on the command line and the
    // user has to know where the bad one came from.
    QVERIFY2(r.err.contains("ZKV_STATUS_NAME is not a valid block name"), r.err.constData());
}

void TestHostkitTool::rejectsBadUsage_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("unknown option") << QStringList{"--colour", "blue"};
    QTest::newRow("watch without value") << QStringList{"--watch"};
    QTest::newRow("watch not a number") << QStringList{"--watch", "fast"};
    // An interval of 0 is refused, not taken as watching without a pause.
    QTest::newRow("watch zero") << QStringList{"--watch", "0"};
    // The whole value has to be a number; reading the leading 10 and dropping the rest is not
    // enough.
    QTest::newRow("watch with trailing text") << QStringList{"--watch", "10ms"};
    // A count only limits the lines of --watch, so on its own it is an error and not ignored.
    QTest::newRow("count without watch") << QStringList{"--count", "3"};
    QTest::newRow("count zero") << QStringList{"--watch", "10", "--count", "0"};
    QTest::newRow("empty name") << QStringList{"--name", ""};
    QTest::newRow("stray argument") << QStringList{"camera1"};
}

void TestHostkitTool::rejectsBadUsage() {
    QFETCH(QStringList, args);
    const RunResult r = runProgram("zkv-status", args);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 2);
    // The usage text goes to standard error and standard output stays empty. With --help, in the
    // next test, the same text is the requested output and the exit code is 0.
    QVERIFY2(r.err.contains("Usage: zkv-status"), r.err.constData());
    QCOMPARE(r.out, QByteArray());
}

void TestHostkitTool::printsHelp() {
    const RunResult r = runProgram("zkv-status", {"--help"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains("Usage: zkv-status") && r.out.contains("--watch MS"));
}

void TestHostkitTool::watchPrintsEachChange_data() {
    QTest::addColumn<bool>("json");
    // The parsing of lines and the offset of the first camera depend on this flag; the changes and
    // the expected values are the same for both outputs.
    QTest::newRow("table") << false;
    QTest::newRow("json lines") << true;
}

// The cameras once, then one line per change the test makes while the tool runs; it
// ends by itself after --count lines.
void TestHostkitTool::watchPrintsEachChange() {
    QFETCH(bool, json);
    // Only the first camera is given a text; the other three stay as the new block has them, so
    // their expected values start from 0 and an empty text.
    TestBlock block(hostkit::privateName("watch"), hostkit::kBlockSize);
    QVERIFY(block.ok());
    block.setCamera(0, 0, 0, "start");
    QProcess tool;
    // The count covers the changes only. The first picture of four cameras comes on top of it, so
    // the tool must not stop before the third change.
    QStringList args{"--watch", "20", "--count", "3", "--name", QString::fromLatin1(block.name())};
    if (json) args << "--json";
    tool.start(hostkit::binPath("zkv-status"), args);
    LineReader reader(tool);
    const int first = json ? 0 : 1; // the table has a header
    // The first picture must be out before anything is changed. A change made earlier would
    // already be part of it and get no line of its own.
    QVERIFY(reader.waitForLines(first + 4));
    QCOMPARE(parseLine(reader.lines().at(first), json).text, QString("start"));

    // One step of the test: apply changes one thing in the block, and the other fields are the
    // whole row expected afterwards. The camera is an index from 0.
    struct Change {
        int camera;
        std::function<void()> apply;
        int running;
        int person;
        QString text;
    };
    // Byte 1 is the person flag of index 1 and byte 1024 the running flag of index 0, which keeps
    // its text "start". The third step changes only a text. Each step uses another camera, so no
    // expected row depends on an earlier step.
    const QList<Change> changes{
        {1, [&] { block.bytes()[1] = 1; }, 0, 1, ""},
        {0, [&] { block.bytes()[1024] = 1; }, 1, 0, "start"},
        {3, [&] { block.setTimeSlot(3, "2024-05-01 12:00:07.001"); }, 0, 0, "2024-05-01 12:00:07.001"}};
    for (const Change& change : changes) {
        // Taken before the change is made, so the new line is found at exactly this index.
        const int seen = reader.lines().size();
        change.apply();
        // The next change waits for this line. Otherwise two changes could fall into the same 20
        // ms interval, and the order of their lines would no longer be certain.
        QVERIFY2(reader.waitForLines(seen + 1),
                 qPrintable(QString("no line for camera %1").arg(change.camera + 1)));
        const Row row = parseLine(reader.lines().at(seen), json);
        QCOMPARE(row.camera, change.camera + 1);
        QCOMPARE(row.running, change.running);
        QCOMPARE(row.person, change.person);
        QCOMPARE(row.text, change.text);
    }
    // Nobody stops the tool here: the third change line has to end it.
    QVERIFY(tool.waitForFinished(5000));
    QCOMPARE(tool.exitCode(), 0);
    // That is 1 + 4 + 3 = 8 lines for the table and 7 for JSON, which has no header.
    QCOMPARE(reader.lines().size(), first + 4 + 3);
}

void TestHostkitTool::watchStopsOnSignal_data() {
    QTest::addColumn<int>("signo");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void TestHostkitTool::watchStopsOnSignal() {
    QFETCH(int, signo);
    TestBlock block(hostkit::privateName("signal"), hostkit::kBlockSize);
    QVERIFY(block.ok());
    QProcess tool;
    // With a pause of a second between looks at the block, the signal will most likely arrive
    // during a wait, and the tool still has to end within the five seconds allowed below.
    tool.start(hostkit::binPath("zkv-status"),
               {"--watch", "1000", "--name", QString::fromLatin1(block.name())});
    LineReader reader(tool);
    // The header and four cameras show that the tool has started and printed before the signal is
    // sent.
    QVERIFY(reader.waitForLines(5));
    QCOMPARE(::kill(pid_t(tool.processId()), signo), 0);
    QVERIFY(tool.waitForFinished(5000));
    // A process killed by a signal counts as a crash exit in Qt. The tool must therefore catch the
    // signal and end by itself with code 0.
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
}

// The example of the integration guide, built from the header and the one C source.
void TestHostkitTool::exampleProgramReadsBlock() {
    TestBlock block(hostkit::privateName("example"), hostkit::kBlockSize);
    QVERIFY(block.ok());
    // Index 2 is printed as camera 3.
    block.setCamera(2, 1, 1, "2024-05-01 12:00:00.500");
    const RunResult r = runProgram("hostkit_example", {QString::fromLatin1(block.name())});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains("camera 3 running 1 person 1 at 2024-05-01 12:00:00.500\n"), r.out.constData());
    // A camera nobody has written prints zeros and an empty time, so the line ends right after the
    // space.
    QVERIFY(r.out.contains("camera 1 running 0 person 0 at \n"));

    // This name belongs to no block; the example must fail with the same code and message as the
    // tool.
    const RunResult none = runProgram("hostkit_example", {QString::fromLatin1(hostkit::privateName("gone"))});
    QCOMPARE(none.exitCode, 2);
    QVERIFY(none.err.contains("no monitor has created it"));
}

void TestHostkitTool::showsTiming_data() {
    QTest::addColumn<QByteArray>("marker"); // empty: no record, as an older monitor leaves it
    QTest::addColumn<uint>("p95Us");
    QTest::addColumn<uint>("samples");
    QTest::addColumn<QString>("p95Ms");
    QTest::addColumn<QString>("samplesText");
    // 41234 microseconds are shown as milliseconds with one decimal, 41.2.
    QTest::newRow("41.2 ms over 77 frames") << hostkit::kTimingMarker << 41234u << 77u << "41.2"
                                            << "77";
    // The special p95 value shows as unknown, but the count is a real 0. This tells a record
    // without samples from no record at all, which gives "-" in both columns.
    QTest::newRow("no frame with a known arrival")
        << hostkit::kTimingMarker << hostkit::kNoSamples << 0u << "-"
        << "0";
    QTest::newRow("older monitor") << QByteArray() << 0u << 0u << "-"
                                   << "-";
    // The block does hold figures, 5000 and 3, but they must not be shown, because their meaning
    // in another version is unknown.
    QTest::newRow("a later version") << QByteArray("ZKT\x02", 4) << 5000u << 3u << "-"
                                     << "-";
}

// The decision's age and the arrival p95 of the record, in the table, in JSON and in watch
// lines; unknown where the camera's slot holds no record.
void TestHostkitTool::showsTiming() {
    QFETCH(QByteArray, marker);
    QFETCH(uint, p95Us);
    QFETCH(uint, samples);
    QFETCH(QString, p95Ms);
    QFETCH(QString, samplesText);
    // Only the known marker makes the record readable, and so decides whether an age or "-" is
    // expected.
    const bool known = marker == hostkit::kTimingMarker;
    TestBlock block(hostkit::privateName("timing"), hostkit::kBlockSize);
    QVERIFY(block.ok());
    const QByteArray time("2024-05-01 12:00:00.123");
    // Every camera gets a time text but only index 1 a record, which is written after the slot
    // because it lies in the slot's tail.
    for (int i = 0; i < 4; ++i)
        block.setCamera(i, 1, 0, time);
    constexpr std::int64_t kAgeNs = 1500 * 1000000LL;
    const std::int64_t writtenNs = hostkit::monotonicNs() - kAgeNs;
    if (!marker.isEmpty()) block.setTiming(1, marker, writtenNs, p95Us, samples);
    const QString name = QString::fromLatin1(block.name());
    // The age read lies between 1500 ms and the time since the record was written.
    const auto ageFits = [&](const QString& shown) {
        // The upper limit is taken from the clock after the program has ended, so it is later than
        // the moment the tool worked out the age. A slow machine therefore cannot break the check.
        if (!known) return shown == "-";
        bool ok = false;
        const double ms = shown.toDouble(&ok);
        return ok && ms >= 1500 && ms <= double(hostkit::monotonicNs() - writtenNs) / 1e6;
    };
    const auto checkRow = [&](const Row& row, const QString& p95, const QString& count) {
        return ageFits(row.ageMs) && row.p95Ms == p95 && row.samples == count && row.text == QString(time);
    };

    const RunResult table = runProgram("zkv-status", {"--name", name});
    QVERIFY2(table.finished && table.exitCode == 0, table.err.constData());
    const QList<QByteArray> lines = table.out.split('\n');
    QVERIFY2(checkRow(parseTableRow(lines.value(2)), p95Ms, samplesText), lines.value(2).constData());
    const Row unwritten = parseTableRow(lines.value(1));
    QVERIFY2(unwritten.ageMs == "-" && unwritten.p95Ms == "-" && unwritten.samples == "-",
             lines.value(1).constData());

    const RunResult json = runProgram("zkv-status", {"--json", "--name", name});
    QVERIFY2(json.finished && json.exitCode == 0, json.err.constData());
    const QJsonArray cameras = QJsonDocument::fromJson(json.out).object().value("cameras").toArray();
    const Row row = parseJsonCamera(cameras.at(1).toObject());
    QVERIFY2(checkRow(row, p95Ms, samplesText), json.out.constData());
    // The key must be present even when its value is unknown, so that a program reading the JSON
    // can rely on it.
    QVERIFY(cameras.at(1).toObject().contains("arrival_to_block_p95_ms"));
    QCOMPARE(parseJsonCamera(cameras.at(0).toObject()).ageMs, QString("-"));

    // A new record is a change for --watch, its line with the new figures.
    QProcess tool;
    tool.start(hostkit::binPath("zkv-status"), {"--watch", "20", "--count", "1", "--json", "--name", name});
    LineReader reader(tool);
    // JSON has no header, so four lines are the whole first picture and the changed camera follows
    // at index 4. The new record has to wait for them, or it would be part of that picture.
    QVERIFY(reader.waitForLines(4));
    // In rows that had no readable record this one is the first, and it must count as a change
    // too. Neither the flags nor the text are touched. 12000 microseconds come out as "12".
    block.setTiming(1, hostkit::kTimingMarker, hostkit::monotonicNs(), 12000, 9);
    QVERIFY(reader.waitForLines(5));
    const Row changed = parseLine(reader.lines().at(4), true);
    QCOMPARE(changed.camera, 2);
    QCOMPARE(changed.p95Ms, QString("12"));
    QCOMPARE(changed.samples, QString("9"));
    // With --count 1 that single line ends the tool.
    QVERIFY(tool.waitForFinished(5000));
    QCOMPARE(tool.exitCode(), 0);
}

// Runs without a GUI application, which is enough here because the programs are started as
// separate processes.
QTEST_GUILESS_MAIN(TestHostkitTool)
#include "tst_HostkitTool.moc"

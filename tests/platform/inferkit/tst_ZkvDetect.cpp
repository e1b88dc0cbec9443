// zkv-detect run as a process: its JSON, its messages and its exit codes.

#include <ProgramRun.h>
#include <TestSupport.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

constexpr int kProcessTimeoutMs = 60000;

// The default exit code -1 stands for a run that did not finish; no test expects it, so such a run
// fails on its exit code.
struct TRun {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

TRun runTool(const QStringList& args) {
    const zkvtest::TProgramRun run = zkvtest::runProgram("zkv-detect", args, kProcessTimeoutMs);
    if (!run.finished) return TRun();
    return TRun{run.exitCode, run.out, QString::fromLocal8Bit(run.err)};
}

QString picture(const QString& name) {
    return zkvtest::mediaPath("pictures/" + name);
}

} // namespace

class TZkvDetectTest : public QObject {
    Q_OBJECT
private slots:
    void picturesToJson();
    void thresholdOption();
    void sizeOption();
    void badOptions_data();
    void badOptions();
    void unusableModel();
    void detectionFails();
};

void TZkvDetectTest::picturesToJson() {
    const QString person = picture("person_0872.jpg");
    const QString empty = picture("empty_0632.jpg");
    const QString unreadable = QDir::temp().filePath("zkv-detect-no-such-picture.jpg");
    const TRun run = runTool({person, empty, unreadable}); // the model beside the tool
    QCOMPARE(run.exitCode, 1);                             // one picture could not be read

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(run.out, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    const QJsonObject all = doc.object();
    QCOMPARE(all.keys().size(), 3);
    const QJsonArray persons = all.value(person).toArray();
    QCOMPARE(persons.size(), 2);
    for (const QJsonValue& value : persons) {
        const QJsonObject det = value.toObject();
        // toInt() alone would give 0 for a missing value, the very class expected here; the
        // default -1 makes that case fail.
        QCOMPARE(det.value("classId").toInt(-1), 0);
        QVERIFY(det.value("score").toDouble() >= 0.3 && det.value("score").toDouble() <= 1);
        // Boxes in picture pixels: the picture is 621 x 640, the input only 416 x 416.
        QVERIFY(det.value("width").toDouble() > 100 && det.value("height").toDouble() > 416);
        // A missing coordinate would read as 0, a possible position, so the type is checked and
        // not the value.
        QVERIFY(det.value("x").isDouble() && det.value("y").isDouble());
    }
    // toArray() gives an empty array for null too, so isArray() is what tells nobody found from no
    // answer.
    QVERIFY(all.value(empty).isArray() && all.value(empty).toArray().isEmpty());
    // isNull() is false for a missing key, which reads as undefined, so the key must be there with
    // null.
    QVERIFY(all.value(unreadable).isNull()); // no answer, not nobody found
    QVERIFY2(run.err.contains("cannot read picture " + unreadable), qPrintable(run.err));
    QVERIFY(!run.err.contains(person));
}

void TZkvDetectTest::thresholdOption() {
    const QString crowd = picture("person_1000.jpg");
    // The two runs also cover both ways to give a value, as the next argument and after an equals
    // sign, and a named model against the default one.
    const TRun low = runTool({"--threshold", "0.1", "--model", zkvtest::modelPath(), crowd});
    const TRun high = runTool({"--threshold=0.8", crowd});
    QCOMPARE(low.exitCode, 0);
    QCOMPARE(high.exitCode, 0);
    const QJsonArray lowList = QJsonDocument::fromJson(low.out).object().value(crowd).toArray();
    const QJsonArray highList = QJsonDocument::fromJson(high.out).object().value(crowd).toArray();
    // Output that does not parse also ends as an empty list. Without this check, 0 high against
    // some low would pass, with the loop below checking nothing.
    QVERIFY(!highList.isEmpty());
    QVERIFY(highList.size() < lowList.size());
    for (const QJsonValue& value : highList)
        QVERIFY(value.toObject().value("score").toDouble() >= 0.8);
}

void TZkvDetectTest::sizeOption() {
    // The crowd picture's smaller, farther people show at a larger fit and not at the smallest.
    const QString crowd = picture("person_1000.jpg");
    const TRun small = runTool({"--size", "256", crowd});
    const TRun large = runTool({"--size=1280", crowd});
    QCOMPARE(small.exitCode, 0);
    QCOMPARE(large.exitCode, 0);
    const QJsonArray smallList = QJsonDocument::fromJson(small.out).object().value(crowd).toArray();
    const QJsonArray largeList = QJsonDocument::fromJson(large.out).object().value(crowd).toArray();
    QVERIFY(!smallList.isEmpty());
    QVERIFY2(largeList.size() > smallList.size(),
             qPrintable(QString("%1 at 256, %2 at 1280").arg(smallList.size()).arg(largeList.size())));
}

void TZkvDetectTest::badOptions_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    const QString person = picture("person_0785.jpg");
    QTest::newRow("no picture") << QStringList{} << "no picture given";
    QTest::newRow("unknown option") << QStringList{"--fast", person} << "fast";
    QTest::newRow("threshold not a number") << QStringList{"--threshold", "high", person} << "threshold";
    QTest::newRow("threshold above 1") << QStringList{"--threshold", "1.5", person} << "threshold";
    QTest::newRow("threshold without value") << QStringList{person, "--threshold"} << "threshold";
    // 224 and 1312 are multiples of 32, so these two rows fail on the range alone, and 500 on the
    // multiple alone.
    QTest::newRow("size below 256") << QStringList{"--size", "224", person} << "size";
    QTest::newRow("size above 1280") << QStringList{"--size=1312", person} << "size";
    QTest::newRow("size not a multiple of 32") << QStringList{"--size", "500", person} << "size";
    QTest::newRow("size not a number") << QStringList{"--size", "large", person} << "size";
}

void TZkvDetectTest::badOptions() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const TRun run = runTool(args);
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.out.isEmpty());
    // The message is just a word or phrase from the error, so the rest of the wording may change;
    // the usage text must be there for each row.
    QVERIFY2(run.err.contains(message) && run.err.contains("Usage:"), qPrintable(run.err));
}

void TZkvDetectTest::unusableModel() {
    const QString missing = QDir::temp().filePath("zkv-detect-no-such-model.onnx");
    const TRun run = runTool({"--model", missing, picture("person_0785.jpg")});
    // Exit code 3 sets a model that does not load apart from bad options (2). In both cases
    // nothing is written to the output, so no reader takes it for an answer.
    QCOMPARE(run.exitCode, 3);
    QVERIFY(run.out.isEmpty());
    QVERIFY2(run.err.contains("cannot load model " + missing), qPrintable(run.err));
}

void TZkvDetectTest::detectionFails() {
    // The model runs only at 416 x 256; this 640 x 480 picture gets 416 x 320.
    const QString person = picture("person_1000.jpg");
    // 416 / 640 = 0.65 turns 480 rows into 312, and the next multiple of 32 is 320. A 1920 x 1080
    // frame would give 234 rows and so the 416 x 256 that this model accepts.
    const TRun run = runTool({"--model", zkvtest::testModelPath("fails_off_416x256.onnx"), person});
    QCOMPARE(run.exitCode, 4);
    const QJsonObject all = QJsonDocument::fromJson(run.out).object();
    // Unlike a bad option or model, a failed detection still writes its JSON, with the picture as
    // a key.
    QCOMPARE(all.keys(), QStringList{person});
    QVERIFY(all.value(person).isNull()); // no answer, not nobody found
    QVERIFY2(run.err.contains("detection failed on " + person + ": model run on a 416 x 320 input failed"),
             qPrintable(run.err));
}

QTEST_GUILESS_MAIN(TZkvDetectTest)
#include "tst_ZkvDetect.moc"

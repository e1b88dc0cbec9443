// The answer as a host program reads it from the status block of the real program: a
// covered lens, a model that fails at run time or at the configured infer size, and the
// person flag held over a clip in which a person is always in view.
#include "FaultSupport.h"
#include "HostView.h"
#include "TBinCopy.h"
#include "TestClips.h"

#include <QTemporaryDir>
#include <QtTest>

using zkvtest::MonitorProcess;
using zkvtest::StatusBlockView;

using zkvfaults::holdsFor;

namespace {
// A host's view of camera 1 on people.mp4 with every camera's person hold at holdMs. At the
// usual threshold the detector never misses the people there; at this strict one it misses
// them now and then, as it does a far or half-hidden person.
zkvtest::THostView watchPeople(int holdMs, int watchMs) {
    constexpr double kStrictThreshold = 0.85;
    QTemporaryDir home;
    MonitorProcess monitor(home.path(), false);
    QJsonObject settings = zkvfaults::simSettings({zkvtest::mediaPath("people.mp4")});
    settings["isSaveDetectePic"] = false;
    QJsonObject camera = settings["camera1"].toObject();
    camera["personHoldMs"] = holdMs;
    camera["ConfThresh"] = kStrictThreshold;
    settings["camera1"] = camera;
    StatusBlockView::removeBlock();
    zkvfaults::TOutput output(monitor, home.path() + "/output.txt");
    StatusBlockView block;
    if (!zkvfaults::writeSettings(monitor.monitorDir(), settings) || !monitor.start() ||
        !zkvfaults::waitUntilDetecting(block, {0})) {
        qWarning("the monitor did not detect: %s", qPrintable(output.text()));
        return {};
    }
    const zkvtest::THostView view = zkvtest::watchHost(block, 0, watchMs);
    if (!monitor.stop()) qWarning("the monitor did not end cleanly: %s", qPrintable(output.text()));
    return view;
}
} // namespace

class TestHostAnswer : public QObject {
    Q_OBJECT
private slots:
    void coveredLensDropsRunning();
    void failingModelGivesNoAnswer_data();
    void failingModelGivesNoAnswer();
    void personFlagIsHeld();
};

void TestHostAnswer::coveredLensDropsRunning() {
    QTemporaryDir home;
    const QString clip = home.path() + "/black.avi";
    QVERIFY(zkvtest::makeClip(clip, {{"pattern=black", 3 * zkvtest::kClipFps}}));
    MonitorProcess monitor(home.path(), false);
    QVERIFY(zkvfaults::writeSettings(monitor.monitorDir(), zkvfaults::simSettings({clip})));
    StatusBlockView::removeBlock();
    zkvfaults::TOutput output(monitor, home.path() + "/output.txt");
    QVERIFY(monitor.start());

    StatusBlockView block;
    QVERIFY2(zkvfaults::waitUntilDetecting(block, {0}), qPrintable(output.text())); // the first pass
    QElapsedTimer sinceFirstPass;
    sinceFirstPass.start();
    QVERIFY(zkvfaults::waitFor([&] { return block.running(0) == 0; }, 6000));
    QVERIFY2(sinceFirstPass.elapsed() <= 4000,
             qPrintable(QString("running dropped %1 ms after the first pass").arg(sinceFirstPass.elapsed())));
    QVERIFY(holdsFor([&] { return block.running(0) == 0 && block.person(0) == 0; }, 3000));
    QCOMPARE(output.count("camera1: camera covered or showing nothing; its answer is not valid"), 1);
    QCOMPARE(monitor.process().state(), QProcess::Running);
    QVERIFY2(monitor.stop(), qPrintable(output.text()));
}

void TestHostAnswer::failingModelGivesNoAnswer_data() {
    QTest::addColumn<int>("inferSize");
    QTest::addColumn<QString>("camera1Message");
    QTest::addColumn<bool>("camera2Answers");
    // people.mp4 (768 x 576) is fitted into 416 x 320, which the model refuses; the 1080p
    // clip into 416 x 256, which it takes.
    QTest::newRow("fails at run time") << 416 << "camera1 detection failed: " << true;
    QTest::newRow("refused at start") << 640 << "camera1 cannot detect at inferSize 640: " << false;
}

void TestHostAnswer::failingModelGivesNoAnswer() {
    QFETCH(int, inferSize);
    QFETCH(QString, camera1Message);
    QFETCH(bool, camera2Answers);
    QTemporaryDir home;
    zkvfaults::TBinCopy bin(home.path() + "/bin", {"models"});
    QVERIFY(bin.isValid());
    QVERIFY(
        QFile::copy(zkvtest::testModelPath("fails_off_416x256.onnx"), bin.path("models/yolox_nano.onnx")));
    MonitorProcess monitor(home.path(), false);
    monitor.process().setProgram(bin.program());
    QJsonObject settings =
        zkvfaults::simSettings({zkvtest::mediaPath("people.mp4"), zkvtest::mediaPath("people_1080p25.mp4")});
    settings["inferSize"] = inferSize;
    QVERIFY(zkvfaults::writeSettings(monitor.monitorDir(), settings));
    StatusBlockView::removeBlock();
    zkvfaults::TOutput output(monitor, home.path() + "/output.txt");
    QVERIFY(monitor.start());

    QVERIFY2(output.waitFor(camera1Message), qPrintable(output.text()));
    StatusBlockView block;
    QVERIFY(zkvfaults::waitFor([&] { return block.open(); }, 20000));
    if (camera2Answers) QVERIFY2(zkvfaults::waitUntilDetecting(block, {1}), qPrintable(output.text()));
    QVERIFY(holdsFor([&] { return block.running(0) == 0 && block.person(0) == 0; }, 4000));
    QCOMPARE(block.running(1), camera2Answers ? 1 : 0);
    if (camera2Answers) QVERIFY(zkvfaults::detectionGoesOn(block, 1));
    QCOMPARE(output.count(camera1Message), 1); // once, not once a frame
    QCOMPARE(monitor.process().state(), QProcess::Running);
    QVERIFY2(monitor.stop(), qPrintable(output.text()));
}

// A person is in view all through people.mp4. Held for 1 s, the flag the host reads falls
// and rises again less often than pass by pass.
void TestHostAnswer::personFlagIsHeld() {
    constexpr int kWatchMs = 15000;
    const zkvtest::THostView perPass = watchPeople(0, kWatchMs);
    const zkvtest::THostView held = watchPeople(1000, kWatchMs);
    QVERIFY(perPass.seconds > 0 && held.seconds > 0);
    qInfo("person flag drops in %d s: %d pass by pass, %d held", kWatchMs / 1000, perPass.drops, held.drops);
    QVERIFY2(held.drops < perPass.drops,
             qPrintable(QString("drops: %1 held, %2 pass by pass").arg(held.drops).arg(perPass.drops)));
}

QTEST_GUILESS_MAIN(TestHostAnswer)
#include "tst_HostAnswer.moc"

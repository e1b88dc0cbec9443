// The whole pipeline in the real program, headless: simulated camera, detector, status
// block and person pictures.
#include "MonitorProcess.h"
#include "StatusBlockView.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using zkvtest::MonitorProcess;
using zkvtest::StatusBlockView;

namespace {
// The file is named config.xml but holds JSON. Call this before start(), so that the settings are
// in place when the program comes up; with cameraCnt 1, only camera index 0 is set up.
void writeSettings(MonitorProcess& monitor, const QString& clip) {
    QJsonObject camera{{"needDetecte", true}, {"ConfThresh", 0.3}, {"SimulateVidio", zkvtest::mediaPath(clip)}};
    QJsonObject root{{"cameraType", 0}, {"cameraCnt", 1}, {"isSaveDetectePic", true}, {"camera1", camera}};
    QDir().mkpath(monitor.monitorDir());
    QFile f(monitor.monitorDir() + "/config.xml");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(root).toJson());
}

// Polls about every 50 ms and asks once more after the deadline, so a condition that comes true
// during the last sleep still counts. The predicate runs at least once, even with ms 0.
template <class Pred> bool waitFor(Pred pred, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (pred()) return true;
        QThread::msleep(50);
    }
    return pred();
}
} // namespace

class TestPipeline : public QObject {
    Q_OBJECT
private slots:
    void personClipRaisesFlagAndSavesPictures();
    void emptyClipKeepsFlagDownWhileTimeMoves();
};

void TestPipeline::personClipRaisesFlagAndSavesPictures() {
    QTemporaryDir home;
    MonitorProcess monitor(home.path(), false);
    writeSettings(monitor, "people.mp4");
    // A block left by an earlier run would let open() succeed at once and show old values.
    StatusBlockView::removeBlock();
    QVERIFY(monitor.start());
    StatusBlockView block;
    QVERIFY2(waitFor([&] { return block.open(); }, 20000), qPrintable(monitor.output()));
    QVERIFY2(waitFor([&] { return block.running(0) == 1; }, 60000), qPrintable(monitor.logText()));
    QVERIFY2(waitFor([&] { return block.person(0) == 1; }, 20000), qPrintable(monitor.logText()));
    QVERIFY(!block.timeText(0).isEmpty());
    // Only one camera is configured, so the next index must stay down.
    QCOMPARE(block.running(1), 0);
    QVERIFY(waitFor([&] { return !QDir(monitor.monitorDir() + "/camera1").entryList({"*.jpg"}).isEmpty(); }, 20000));
    QVERIFY(monitor.stop());
    // The view still reads the block after the program has ended: stopping must have lowered both
    // flags.
    QCOMPARE(block.running(0), 0);
    QCOMPARE(block.person(0), 0);
}

void TestPipeline::emptyClipKeepsFlagDownWhileTimeMoves() {
    QTemporaryDir home;
    MonitorProcess monitor(home.path(), false);
    writeSettings(monitor, "no_people.mp4");
    StatusBlockView::removeBlock();
    QVERIFY(monitor.start());
    StatusBlockView block;
    QVERIFY(waitFor([&] { return block.open(); }, 20000));
    // Waiting for the time text as well keeps first from being an empty string, which would differ
    // from any later time.
    QVERIFY2(waitFor([&] { return block.running(0) == 1 && !block.timeText(0).isEmpty(); }, 60000),
             qPrintable(monitor.logText()));
    const QByteArray first = block.timeText(0);
    bool raised = false;
    // The predicate returns false on purpose, so waitFor samples the flag for the full 3000 ms;
    // raised remembers a flag that went up and came down again between two samples.
    waitFor([&] {
        raised = raised || block.person(0) != 0;
        return false;
    }, 3000);
    QVERIFY(!raised);
    QVERIFY(block.timeText(0) != first);
    QVERIFY(monitor.stop());
    QCOMPARE(block.running(0), 0);
}

QTEST_GUILESS_MAIN(TestPipeline)
#include "tst_Pipeline.moc"

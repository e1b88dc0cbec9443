// A camera that is away costs next to nothing: with picture saving on at no delay, neither
// the saving nor the detection thread spins while there are no pictures, and the pane's
// camera is blind for the host.
#include "FaultSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using zkvtest::MonitorProcess;
using zkvtest::StatusBlockView;

class TestCameraAway : public QObject {
    Q_OBJECT
private slots:
    void awayCameraLeavesTheProcessorIdle();
};

void TestCameraAway::awayCameraLeavesTheProcessorIdle() {
    QTemporaryDir home;
    MonitorProcess monitor(home.path(), false);
    const QString program = QCoreApplication::applicationDirPath() + "/faults_monitor_saving";
    monitor.process().setProgram(program);
    QJsonObject settings = zkvfaults::simSettings({home.path() + "/not-there.mp4"});
    QJsonObject camera = settings["camera1"].toObject();
    camera["saveImgDelayTime"] = 0;
    settings["camera1"] = camera;
    QVERIFY(zkvfaults::writeSettings(monitor.monitorDir(), settings));
    StatusBlockView::removeBlock();
    zkvfaults::TOutput output(monitor, home.path() + "/output.txt");
    QVERIFY(monitor.start());
    QVERIFY2(output.waitFor("camera1 realPlay failed"), qPrintable(output.text()));
    StatusBlockView block;
    QVERIFY(zkvfaults::waitFor([&] { return block.open(); }, 10000));

    // Both threads are in their loops: the detection thread has its model and found the
    // camera blind, the saving thread has its folder.
    QVERIFY2(output.waitFor("camera1 gives no pictures"), qPrintable(output.text()));
    QVERIFY2(monitor.waitForLog(QString::fromUtf8("保存图片的文件夹")), qPrintable(output.text()));
    const qint64 pid = monitor.process().processId();
    const double before = zkvfaults::processCpuSeconds(pid);
    QElapsedTimer wall;
    wall.start();
    // A share is measured over a fixed time; a spinning thread shows in any part of it.
    QThread::msleep(4000);
    const double used = zkvfaults::processCpuSeconds(pid) - before;
    const double share = used / (double(wall.elapsed()) / 1000.0);
    // A thread that spins takes a whole core (1.0); idling threads a few hundredths.
    QVERIFY2(before >= 0 && share < 0.15, qPrintable(QString("processor share of one core: %1").arg(share)));
    QCOMPARE(block.running(0), 0);
    QCOMPARE(monitor.process().state(), QProcess::Running);
    QVERIFY2(monitor.stop(), qPrintable(output.text()));
}

QTEST_GUILESS_MAIN(TestCameraAway)
#include "tst_CameraAway.moc"

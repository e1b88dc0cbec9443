// A camera plug-in stuck inside GetImage: the camera's answer is never valid, SIGTERM still
// ends the program within 10 s, the log names the camera that did not stop, and the forced
// end leaves the running flags at 0.
#include "FaultSupport.h"
#include "TBinCopy.h"

#include <QTemporaryDir>
#include <QtTest>

using zkvtest::MonitorProcess;
using zkvtest::StatusBlockView;

class TestShutdownHang : public QObject {
    Q_OBJECT
private slots:
    void stuckPluginCallDoesNotHoldTheEnd();
};

void TestShutdownHang::stuckPluginCallDoesNotHoldTheEnd() {
    QTemporaryDir home;
    zkvfaults::TBinCopy bin(home.path() + "/bin", {"simulate"});
    QVERIFY(bin.isValid());
    QVERIFY(QFile::link(QCoreApplication::applicationDirPath() +
                            "/testplugins/complete/simulate/libmonitorSimulate.so",
                        bin.path("simulate/libmonitorSimulate.so")));
    MonitorProcess monitor(home.path(), false);
    monitor.env().insert("TEST_PLUGIN_HANG_GET_IMAGE", "1");
    monitor.process().setProgram(bin.program());
    QVERIFY(zkvfaults::writeSettings(monitor.monitorDir(), zkvfaults::simSettings({"unused.mp4"})));
    StatusBlockView::removeBlock();
    zkvfaults::TOutput output(monitor, home.path() + "/output.txt");
    QVERIFY(monitor.start());
    // The detection thread is stuck inside GetImage: no pass, so the camera never gives an answer.
    QVERIFY2(output.waitFor("camera1: no detection pass for 1.8 s"), qPrintable(output.text()));
    StatusBlockView block;
    QVERIFY(block.open());
    QCOMPARE(block.running(0), 0);

    QElapsedTimer clock;
    clock.start();
    monitor.process().terminate();
    QVERIFY2(monitor.waitForExit(15000), qPrintable(output.text()));
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString("ended after %1 ms").arg(clock.elapsed())));
    QVERIFY(monitor.exitCode() != 0);
    QCOMPARE(block.running(0), 0);
    const QString text = output.text();
    QVERIFY2(text.contains("did not end within") && text.contains("camera1"), qPrintable(text));
    QVERIFY(monitor.logText().contains("camera1, whose threads did not stop"));
}

QTEST_GUILESS_MAIN(TestShutdownHang)
#include "tst_ShutdownHang.moc"

// The program headless (offscreen) while DISPLAY names a live X server, as under a desktop's
// service manager: the camera plug-in must not get window ids that mean nothing to X.
// Runs under Xvfb.
#include "FaultSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using zkvtest::MonitorProcess;
using zkvtest::StatusBlockView;

class TestHeadlessDisplay : public QObject {
    Q_OBJECT
private slots:
    void offscreenWithLiveDisplayRuns();
};

void TestHeadlessDisplay::offscreenWithLiveDisplayRuns() {
    QVERIFY2(!qgetenv("DISPLAY").isEmpty(), "needs an X server");
    QTemporaryDir home;
    MonitorProcess monitor(home.path(), false);
    QCOMPARE(monitor.env().value("QT_QPA_PLATFORM"), QString("offscreen"));
    const QByteArray settings =
        zkvfaults::prepareTwoCameraRun(monitor, QCoreApplication::applicationDirPath() + "/ZKVMonitor");
    QVERIFY(!settings.isEmpty());
    zkvfaults::TOutput output(monitor, home.path() + "/output.txt");
    QVERIFY(monitor.start());
    StatusBlockView block;
    QVERIFY2(zkvfaults::waitUntilDetecting(block, {0, 1}), qPrintable(output.text()));
    QVERIFY(zkvfaults::detectionGoesOn(block, 0));
    // Both cameras play into their panes: an X error would end the program or be printed
    // meanwhile. Watched for a fixed time, as nothing marks its absence.
    QVERIFY(zkvfaults::holdsFor([&] { return monitor.process().state() == QProcess::Running; }, 2000));
    QVERIFY2(monitor.stop(), qPrintable(output.text()));
    QVERIFY2(!output.text().contains("BadWindow"), qPrintable(output.text()));
}

QTEST_GUILESS_MAIN(TestHeadlessDisplay)
#include "tst_HeadlessDisplay.moc"

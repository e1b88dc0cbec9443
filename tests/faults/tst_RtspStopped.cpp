// An RTSP camera whose server stops while it streams: that camera reports it stopped
// playing and its detection gets no more frames, while the other camera goes on; no crash.
// Both servers run in this process on 127.0.0.1; the plug-in reads its URL template from a
// camera.json in a copy of the bin folder.
#include "TTestRtspServer.h" // GLib before Qt

#include "FaultSupport.h"
#include "TBinCopy.h"

#include <QTemporaryDir>
#include <QtTest>

using zkvtest::MonitorProcess;
using zkvtest::StatusBlockView;

namespace {
const char* kAccount = "viewer";
const char* kPassword = "rtsp-fault-pw";

QJsonObject rtspCamera(const TTestRtspServer& server) {
    return QJsonObject{{"needDetecte", true}, {"ConfThresh", 0.3},     {"IP", server.address()},
                       {"Account", kAccount}, {"passWord", kPassword}, {"AgreementType", 0}};
}
} // namespace

class TestRtspStopped : public QObject {
    Q_OBJECT
private slots:
    void serverStopsWhileStreaming();
};

void TestRtspStopped::serverStopsWhileStreaming() {
    QTemporaryDir home;
    zkvfaults::TBinCopy bin(home.path() + "/bin", {"Ahua"});
    QVERIFY(bin.isValid());
    QVERIFY(bin.linkFromBin("Ahua/libMonitorAhua.so"));
    QVERIFY(zkvfaults::writeFile(bin.path("Ahua/camera.json"),
                                 "{ \"url\": \"rtsp://{account}:{password}@{ip}/test\" }"));
    TTestRtspServer first(kAccount, kPassword);
    TTestRtspServer second(kAccount, kPassword);
    QVERIFY(first.start() && second.start());

    MonitorProcess monitor(home.path(), false);
    monitor.process().setProgram(bin.program());
    const QJsonObject settings{
        {"cameraType", 1}, {"cameraCnt", 2}, {"camera1", rtspCamera(first)}, {"camera2", rtspCamera(second)}};
    QVERIFY(zkvfaults::writeSettings(monitor.monitorDir(), settings));
    StatusBlockView::removeBlock();
    zkvfaults::TOutput output(monitor, home.path() + "/output.txt");
    QVERIFY(monitor.start());
    StatusBlockView block;
    QVERIFY2(zkvfaults::waitUntilDetecting(block, {0, 1}), qPrintable(output.text()));
    QVERIFY(zkvfaults::detectionGoesOn(block, 0));

    first.stop();
    QVERIFY2(output.waitFor("camera1 stopped playing rtsp://***:***@" + first.address() + "/test", 15000),
             qPrintable(output.text()));
    // Camera 1 gets no more frames: its time text stands still; camera 2 goes on.
    QThread::msleep(500);
    const QByteArray lastTime = block.timeText(0);
    QVERIFY(zkvfaults::detectionGoesOn(block, 1));
    QThread::msleep(1000);
    QCOMPARE(block.timeText(0), lastTime);
    QCOMPARE(monitor.process().state(), QProcess::Running);
    QVERIFY2(monitor.stop(), qPrintable(output.text()));
    QVERIFY(!output.text().contains(kPassword));
}

QTEST_GUILESS_MAIN(TestRtspStopped)
#include "tst_RtspStopped.moc"

// RTSP cameras that come and go while the program runs: one is away when it starts, both
// servers stop and start again on the same address. Blind cameras read running 0 and person
// 0; cameras that are back detect again. Servers run in this process on 127.0.0.1; the
// plug-in reads its URL template from a camera.json in a copy of the bin folder.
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

QJsonObject rtspCamera(int port) {
    return QJsonObject{
        {"needDetecte", true}, {"ConfThresh", 0.3},     {"IP", QString("127.0.0.1:%1").arg(port)},
        {"Account", kAccount}, {"passWord", kPassword}, {"AgreementType", 0}};
}

bool blind(const StatusBlockView& block, int camera) {
    return block.running(camera) == 0 && block.person(camera) == 0;
}
} // namespace

class TestRtspReconnect : public QObject {
    Q_OBJECT
private slots:
    void camerasComeAndGo();
};

void TestRtspReconnect::camerasComeAndGo() {
    QTemporaryDir home;
    zkvfaults::TBinCopy bin(home.path() + "/bin", {"Ahua"});
    QVERIFY(bin.isValid());
    QVERIFY(bin.useAhuaWith("rtsp://{account}:{password}@{ip}/test"));
    TTestRtspServer late(kAccount, kPassword);
    TTestRtspServer people(kAccount, kPassword);
    people.setClip(zkvtest::mediaPath("people.mp4"));
    const int latePort = TTestRtspServer::freePort();
    QVERIFY(latePort > 0 && people.start());

    MonitorProcess monitor(home.path(), false);
    monitor.process().setProgram(bin.program());
    const QJsonObject settings{{"cameraType", 1},
                               {"cameraCnt", 2},
                               {"camera1", rtspCamera(latePort)},
                               {"camera2", rtspCamera(people.port())}};
    QVERIFY(zkvfaults::writeSettings(monitor.monitorDir(), settings));
    StatusBlockView::removeBlock();
    zkvfaults::TOutput output(monitor, home.path() + "/output.txt");
    QVERIFY(monitor.start());
    StatusBlockView block;
    QVERIFY2(zkvfaults::waitUntilDetecting(block, {1}), qPrintable(output.text()));
    QVERIFY(blind(block, 0));

    // Away at start, picked up once it is there.
    QVERIFY(late.start(latePort));
    QVERIFY2(zkvfaults::waitFor([&] { return block.running(0) == 1; }, 20000), qPrintable(output.text()));
    QVERIFY(zkvfaults::detectionGoesOn(block, 0));

    // The people camera drops: blind within a few seconds, while the other goes on.
    const int peoplePort = people.port();
    QVERIFY2(zkvfaults::waitFor([&] { return block.person(1) == 1; }, 20000), qPrintable(output.text()));
    people.stop();
    QVERIFY2(zkvfaults::waitFor([&] { return blind(block, 1); }, 8000), qPrintable(output.text()));
    QVERIFY(zkvfaults::detectionGoesOn(block, 0));
    QVERIFY2(
        output.waitFor("camera2 stopped playing rtsp://***:***@127.0.0.1:" + QString::number(peoplePort)),
        qPrintable(output.text()));
    QThread::msleep(3000);
    QVERIFY(blind(block, 1));

    // Back: running again, time going on, and the people seen again.
    QVERIFY(people.start(peoplePort));
    QVERIFY2(zkvfaults::waitFor([&] { return block.running(1) == 1; }, 20000), qPrintable(output.text()));
    QVERIFY(zkvfaults::detectionGoesOn(block, 1));
    QVERIFY2(zkvfaults::waitFor([&] { return block.person(1) == 1; }, 20000), qPrintable(output.text()));
    const QStringList back = monitor.logText().split('\n').filter("playing again after");
    QCOMPARE(back.filter("camera2").size(), 1);
    for (const QString& line : back) qInfo().noquote() << line; // the reconnect times

    QCOMPARE(output.count("camera2 stopped playing"), 1);

    QCOMPARE(monitor.process().state(), QProcess::Running);
    QVERIFY2(monitor.stop(), qPrintable(output.text()));
    QVERIFY(!output.text().contains(kPassword));
}

QTEST_GUILESS_MAIN(TestRtspReconnect)
#include "tst_RtspReconnect.moc"

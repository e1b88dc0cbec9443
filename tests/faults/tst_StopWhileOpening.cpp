// A stop while the network cameras are being opened: their address takes the connection and
// never answers, so each open waits. SIGTERM or SIGINT ends the program at once all the same:
// status 0, running bytes 0, the instance lock free. The listener runs in this process on
// 127.0.0.1; the plug-in reads its URL template from a camera.json in a copy of the bin folder.
#include "FaultSupport.h"
#include "TBinCopy.h"
#include "TSilentListener.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using zkvtest::MonitorProcess;
using zkvtest::StatusBlockView;

namespace {
constexpr int kCameras = 4;
// The bound the program must keep is 5 s; it should need well under 2.
constexpr int kEndWithinMs = 5000;

QJsonObject silentCamera(int port) {
    return QJsonObject{
        {"needDetecte", true}, {"ConfThresh", 0.3},       {"IP", QString("127.0.0.1:%1").arg(port)},
        {"Account", "viewer"}, {"passWord", "silent-pw"}, {"AgreementType", 0}};
}

// True when nothing holds the monitor's instance lock.
bool lockIsFree(const QString& path) {
    const int fd = open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}
} // namespace

class TestStopWhileOpening : public QObject {
    Q_OBJECT
private slots:
    void stopEndsOpensAtOnce_data();
    void stopEndsOpensAtOnce();
};

void TestStopWhileOpening::stopEndsOpensAtOnce_data() {
    QTest::addColumn<int>("signo");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestStopWhileOpening::stopEndsOpensAtOnce() {
    QFETCH(int, signo);
    QTemporaryDir home;
    zkvfaults::TBinCopy bin(home.path() + "/bin", {"Ahua"});
    QVERIFY(bin.isValid());
    QVERIFY(bin.useAhuaWith("rtsp://{account}:{password}@{ip}/test"));
    zkvtest::TSilentListener listener;
    QVERIFY(listener.port() > 0);

    MonitorProcess monitor(home.path(), false);
    monitor.process().setProgram(bin.program());
    QJsonObject settings{{"cameraType", 1}, {"cameraCnt", kCameras}};
    for (int i = 0; i < kCameras; ++i)
        settings.insert(QString("camera%1").arg(i + 1), silentCamera(listener.port()));
    QVERIFY(zkvfaults::writeSettings(monitor.monitorDir(), settings));
    StatusBlockView::removeBlock();
    zkvfaults::TOutput output(monitor, home.path() + "/output.txt");
    QVERIFY(monitor.start());
    // The first camera's open waits on the silent address.
    QVERIFY2(zkvfaults::waitFor([&] { return listener.take() > 0; }, 30000), qPrintable(output.text()));
    StatusBlockView block;
    QVERIFY(block.open());

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(kill(pid_t(monitor.process().processId()), signo), 0);
    QVERIFY2(monitor.waitForExit(20000), qPrintable(output.text()));
    const qint64 took = clock.elapsed();
    qInfo().noquote() << QString("ended %1 ms after the signal").arg(took);
    QVERIFY2(took < kEndWithinMs, qPrintable(QString("ended after %1 ms\n").arg(took) + output.text()));
    QCOMPARE(monitor.process().exitStatus(), QProcess::NormalExit);
    QVERIFY2(monitor.exitCode() == 0, qPrintable(output.text()));
    for (int i = 0; i < kCameras; ++i)
        QCOMPARE(block.running(i), 0);
    QVERIFY(lockIsFree(monitor.monitorDir() + "/ZKVMonitor.lock"));
    const QString text = output.text();
    QVERIFY2(!text.contains("realPlay failed") && !text.contains("did not end within"), qPrintable(text));
    QVERIFY(!text.contains("silent-pw"));
}

QTEST_GUILESS_MAIN(TestStopWhileOpening)
#include "tst_StopWhileOpening.moc"

// The real program with its Modbus server on, read by a libmodbus client on 127.0.0.1: every
// register against the program's status block while two simulated cameras play, the
// connection gone as soon as the program is told to stop, and a port another program holds,
// which the monitor names once while its detection goes on.
#include "FaultSupport.h"
#include "ModbusTestSupport.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

using namespace zkvmodbus;
using zkvfaults::TOutput;
using zkvtest::MonitorProcess;

namespace {
bool startMonitor(MonitorProcess& monitor, const QStringList& clips, int port) {
    QJsonObject settings = zkvfaults::simSettings(clips);
    settings["isSaveDetectePic"] = false;
    settings.insert("modbus", QJsonObject{{"enabled", true},
                                          {"bind", "127.0.0.1"},
                                          {"port", port},
                                          {"allowedClients", QJsonArray{"127.0.0.1"}}});
    if (!zkvfaults::writeSettings(monitor.monitorDir(), settings)) return false;
    zkvtest::StatusBlockView::removeBlock();
    return monitor.start();
}
} // namespace

class TestModbusMonitor : public QObject {
    Q_OBJECT
private slots:
    void registersAnswerLikeTheBlockUntilTheStop();
    void portTakenIsSaidOnceAndDetectionGoesOn();
};

void TestModbusMonitor::registersAnswerLikeTheBlockUntilTheStop() {
    QTemporaryDir home;
    MonitorProcess monitor(home.path(), false);
    TOutput output(monitor, home.path() + "/output.txt");
    const int port = freePort();
    QVERIFY(
        startMonitor(monitor, {zkvtest::mediaPath("people.mp4"), zkvtest::mediaPath("no_people.mp4")}, port));
    zkvtest::StatusBlockView block;
    QVERIFY2(zkvfaults::waitUntilDetecting(block, {0, 1}), qPrintable(output.text()));
    TClient client(port);
    QVERIFY2(client.connected(), qPrintable(output.text()));

    const auto byteAt = [&](int offset) {
        return offset < 4 ? block.person(offset) : block.running(offset - 1024);
    };
    int steady = 0;
    bool personSeen = false;
    uint16_t firstBeat = 0;
    uint16_t lastBeat = 0;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 4000 || !personSeen) {
        QVERIFY2(t.elapsed() < 30000, "no person seen in the people clip");
        const TSample s = takeSample(client, byteAt);
        QVERIFY2(s.read, modbus_strerror(client.error()));
        if (!s.steady()) continue;
        const std::string fault = sampleFault(s, 2);
        QVERIFY2(fault.empty(), fault.c_str());
        if (!steady++) firstBeat = s.inputRegisters[12];
        lastBeat = s.inputRegisters[12];
        personSeen = personSeen || s.inputs[0];
        QThread::msleep(20);
    }
    QVERIFY(steady >= 20);
    QVERIFY2(uint16_t(lastBeat - firstBeat) >= 10, "the heartbeat does not advance with the passes");

    // Told to stop, the program closes the connection first: a read fails with the connection
    // gone, not after the response timeout.
    monitor.process().terminate();
    QVERIFY(zkvfaults::waitFor([&] { return !client.ping(); }, 10000));
    QVERIFY2(client.error() != ETIMEDOUT, modbus_strerror(client.error()));
    QVERIFY(monitor.waitForExit(20000));
    QCOMPARE(monitor.exitCode(), 0);
    QVERIFY(output.text().contains(QString("modbus: stopped serving on 127.0.0.1 port %1").arg(port)));
}

void TestModbusMonitor::portTakenIsSaidOnceAndDetectionGoesOn() {
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir home;
    MonitorProcess monitor(home.path(), false);
    TOutput output(monitor, home.path() + "/output.txt");
    QVERIFY(startMonitor(monitor, {zkvtest::mediaPath("no_people.mp4")}, other.serverPort()));
    zkvtest::StatusBlockView block;
    QVERIFY2(zkvfaults::waitUntilDetecting(block, {0}), qPrintable(output.text()));
    QVERIFY(zkvfaults::detectionGoesOn(block, 0));
    const QString message =
        QString("port %1 on 127.0.0.1 is in use by another program").arg(other.serverPort());
    QCOMPARE(output.count(message), 1);
    QVERIFY(monitor.stop());
}

QTEST_GUILESS_MAIN(TestModbusMonitor)
#include "tst_ModbusMonitor.moc"

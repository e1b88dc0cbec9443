// The Modbus server in this process, read by libmodbus clients and raw sockets on 127.0.0.1:
// every register against the status block's bytes while simulated cameras play clips through
// the real detection path, writes and other functions refused, addresses outside the map,
// frames no client should send, allowedClients, the connection and idle limits, the stop, and
// a port or address that cannot be had.
#include "ModbusTestSupport.h"

#include "ConfigFixture.h"
#include "TDataPaths.h"
#include "TestSupport.h"
#include "camera/TCameraPlugin.h"
#include "modbus/TModbusServer.h"
#include "vision/TDetecteManager.h"
#include "vision/TVisionSystem.h"

#include <ZKQBase.h>
#include <zkvFunctions.h>

#include <QtTest>

#include <linux/capability.h>
#include <sys/syscall.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace zkvmodbus;

namespace {

template <class Pred> bool waitFor(Pred pred, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs) return false;
        QThread::msleep(20);
    }
    return true;
}

// The real cameras and detector of this process, writing a block of the test's own.
class TDetection {
public:
    TDetection() {
        dataRootDir = mFolders.path("root").toStdString();
        rebuildDataPaths();
        createDataFolderTree();
    }
    ~TDetection() {
        stop();
        visionSystem.mShareMem = nullptr;
    }

    void start(const QStringList& clips) {
        monitorConfig = TMonitorConfig();
        monitorConfig.cameraType = CT_SIM;
        monitorConfig.cameraCnt = clips.size();
        for (int i = 0; i < clips.size(); ++i)
            play(i, clips[i]);
        std::memset(mBlock, 0, sizeof(mBlock));
        visionSystem.mShareMem = mBlock;
        visionSystem.startCameras();
        visionSystem.wait();
    }
    static void play(int camera, const QString& clip) {
        monitorConfig.cameraPara[camera].needDetecte = true;
        monitorConfig.cameraPara[camera].ConfThresh = 0.3;
        zkv::APPaddOrSetParamString("SimulateVidio" + std::to_string(camera),
                                    zkq::qstr2str(zkvtest::mediaPath(clip)));
    }
    void stop() {
        visionSystem.wait();
        detecteManager.stopAll();
        for (int i = 0; i < MAX_CAMERA_CNT; ++i)
            cameraPlugin.closePlay(i);
    }
    // The detection threads write while the test reads, as a host would.
    int byteAt(int offset) const { return static_cast<const volatile unsigned char*>(mBlock)[offset]; }
    std::function<int(int)> reader() const {
        return [this](int offset) { return byteAt(offset); };
    }

private:
    zkvtest::ConfigFixture mFolders;
    unsigned char mBlock[kShareMemSize] = {};
};

TModbusSettings loopback(int port = 0) {
    TModbusSettings s;
    s.enabled = true;
    s.port = port;
    return s;
}

// The right to listen below port 1024, for this thread only.
bool setBindRight(bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    const unsigned bit = 1u << CAP_NET_BIND_SERVICE;
    data[0].effective = on ? data[0].effective | bit : data[0].effective & ~bit;
    return syscall(SYS_capset, &header, data) == 0;
}

int unprivilegedPortStart() {
    QFile f("/proc/sys/net/ipv4/ip_unprivileged_port_start");
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 1024;
}

} // namespace

class TestModbusServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void registersFollowTheBlockAsClipsPlay();
    void writesAndOtherFunctionsRefused();
    void addressesOutsideTheMap_data();
    void addressesOutsideTheMap();
    void unitIdIgnoredFramesInPiecesAndInARow();
    void badFrameClosesOnlyItsConnection_data();
    void badFrameClosesOnlyItsConnection();
    void allowedClientsOnly();
    void atMostEightConnections();
    void idleConnectionClosed();
    void stopClosesEverythingAtOnce();
    void portInUseSaysSoOnce();
    void lowPortWithoutTheRight();
    void addressNotOfThisMachine();

private:
    TModbusServer& server();
    std::unique_ptr<TModbusServer> mServer;
};

void TestModbusServer::initTestCase() {
    zkv::setStderrEcho(false);
    AppCPUlimit(30); // as the camera grid holds the program to its share
}

void TestModbusServer::cleanup() {
    mServer.reset();
}

TModbusServer& TestModbusServer::server() {
    if (!mServer) mServer = std::make_unique<TModbusServer>([] { return visionSystem.statusSnapshot(); });
    return *mServer;
}

// Two cameras play: people, then an empty scene. Whenever the block held still while a client
// read all four tables, every bit and register says what the block says; cameras 3 and 4 are
// not in use and read 0. Then camera 1 plays the empty scene too: "clear" rises once both are
// running without a person. When detection stops, clear falls and the heartbeat stands still.
void TestModbusServer::registersFollowTheBlockAsClipsPlay() {
    TDetection detection;
    detection.start({"people.mp4", "no_people.mp4"});
    QVERIFY(server().startServing(loopback()));
    TClient client(server().port());
    QVERIFY(client.connected());
    QVERIFY(waitFor([&] { return detection.byteAt(1024) && detection.byteAt(1025); }, 60000));

    int steady = 0;
    bool personSeen = false;
    uint16_t firstBeat = 0;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 4000 || !personSeen) {
        QVERIFY2(t.elapsed() < 30000, "no person seen in the people clip");
        const TSample s = takeSample(client, detection.reader());
        QVERIFY2(s.read, modbus_strerror(client.error()));
        if (!s.steady()) continue;
        const std::string fault = sampleFault(s, 2);
        QVERIFY2(fault.empty(), fault.c_str());
        if (!steady++) firstBeat = s.inputRegisters[12];
        personSeen = personSeen || s.inputs[0];
        QCOMPARE(int(s.inputs[1]), 0);
        QThread::msleep(10);
    }
    QVERIFY2(steady >= 20, qPrintable(QString::number(steady)));
    std::array<uint16_t, kRegisters> regs{};
    QVERIFY(client.readRegisters(MODBUS_FC_READ_INPUT_REGISTERS, regs));
    QVERIFY2(uint16_t(regs[12] - firstBeat) >= 10, "the heartbeat does not advance with the passes");

    // Camera 1 restarts on the empty scene: while it is not running clear stays 0, then rises.
    TDetection::play(0, "no_people.mp4");
    QVERIFY(visionSystem.restartCameras({0}));
    bool clearSeen = false;
    std::string fault;
    QVERIFY(waitFor(
        [&] {
            const TSample s = takeSample(client, detection.reader());
            if (!s.steady()) return false;
            fault = sampleFault(s, 2);
            clearSeen = s.inputs[8] == 1;
            return clearSeen || !fault.empty();
        },
        30000));
    QVERIFY2(fault.empty(), fault.c_str());

    detection.stop();
    std::array<uint8_t, kBits> bits{};
    QVERIFY(client.readBits(MODBUS_FC_READ_DISCRETE_INPUTS, bits));
    QCOMPARE(bits, (std::array<uint8_t, kBits>{}));
    std::array<uint16_t, kRegisters> stopped{}, later{};
    QVERIFY(client.readRegisters(MODBUS_FC_READ_INPUT_REGISTERS, stopped));
    QCOMPARE(stopped[8], uint16_t(65535));
    QCOMPARE(stopped[9], uint16_t(65535));
    QThread::msleep(300);
    QVERIFY(client.readRegisters(MODBUS_FC_READ_HOLDING_REGISTERS, later));
    QCOMPARE(later[12], stopped[12]);
}

// Functions 05, 06, 15, 16, 22 and 23 change nothing and get exception 01 (illegal function),
// as does any other function but the four reads; the connection stays usable.
void TestModbusServer::writesAndOtherFunctionsRefused() {
    QVERIFY(server().startServing(loopback()));
    TClient client(server().port());
    QVERIFY(client.connected());
    modbus_t* c = client.context();
    const uint16_t words[2] = {1, 1};
    const uint8_t bits[2] = {1, 1};
    uint16_t readBack[2] = {};
    uint8_t id[64] = {};
    const std::vector<std::pair<const char*, std::function<int()>>> calls{
        {"05 write coil", [&] { return modbus_write_bit(c, 8, 1); }},
        {"06 write register", [&] { return modbus_write_register(c, 14, 1); }},
        {"15 write coils", [&] { return modbus_write_bits(c, 0, 2, bits); }},
        {"16 write registers", [&] { return modbus_write_registers(c, 0, 2, words); }},
        {"22 mask write register", [&] { return modbus_mask_write_register(c, 14, 0, 1); }},
        {"23 write and read registers",
         [&] { return modbus_write_and_read_registers(c, 14, 1, words, 14, 1, readBack); }},
        {"17 report server id", [&] { return modbus_report_slave_id(c, sizeof(id), id); }},
    };
    for (const auto& call : calls) {
        QVERIFY2(call.second() == -1, call.first);
        QVERIFY2(errno == EMBXILFUN, qPrintable(QString(call.first) + ": " + modbus_strerror(errno)));
    }
    std::array<uint8_t, kBits> coils{};
    std::array<uint16_t, kRegisters> holding{};
    QVERIFY(client.readBits(MODBUS_FC_READ_COILS, coils));
    QVERIFY(client.readRegisters(MODBUS_FC_READ_HOLDING_REGISTERS, holding));
    QCOMPARE(coils, (std::array<uint8_t, kBits>{}));
    QCOMPARE(holding[14], uint16_t(0));
    QCOMPARE(holding[15], uint16_t(1));
}

void TestModbusServer::addressesOutsideTheMap_data() {
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    for (int f : {MODBUS_FC_READ_COILS, MODBUS_FC_READ_DISCRETE_INPUTS}) {
        const QByteArray name = f == MODBUS_FC_READ_COILS ? "coils " : "discrete inputs ";
        QTest::newRow(name + "9") << f << 9 << 1;
        QTest::newRow(name + "8 and 9") << f << 8 << 2;
        QTest::newRow(name + "0 to 9") << f << 0 << 10;
        QTest::newRow(name + "65535") << f << 65535 << 1;
    }
    for (int f : {MODBUS_FC_READ_HOLDING_REGISTERS, MODBUS_FC_READ_INPUT_REGISTERS}) {
        const QByteArray name = f == MODBUS_FC_READ_HOLDING_REGISTERS ? "holding " : "input registers ";
        QTest::newRow(name + "16") << f << 16 << 1;
        QTest::newRow(name + "15 and 16") << f << 15 << 2;
        QTest::newRow(name + "0 to 16") << f << 0 << 17;
        QTest::newRow(name + "40000") << f << 40000 << 1;
    }
}

// Exception 02 (illegal data address) for anything reaching past the map; the map's own last
// address still reads.
void TestModbusServer::addressesOutsideTheMap() {
    QFETCH(int, function);
    QFETCH(int, address);
    QFETCH(int, count);
    QVERIFY(server().startServing(loopback()));
    TClient client(server().port());
    QVERIFY(client.connected());
    modbus_t* c = client.context();
    uint8_t bits[32] = {};
    uint16_t regs[32] = {};
    auto read = [&](int at, int n) {
        switch (function) {
        case MODBUS_FC_READ_COILS:
            return modbus_read_bits(c, at, n, bits);
        case MODBUS_FC_READ_DISCRETE_INPUTS:
            return modbus_read_input_bits(c, at, n, bits);
        case MODBUS_FC_READ_HOLDING_REGISTERS:
            return modbus_read_registers(c, at, n, regs);
        default:
            return modbus_read_input_registers(c, at, n, regs);
        }
    };
    QCOMPARE(read(address, count), -1);
    QCOMPARE(errno, EMBXILADD);
    const bool bitsTable = function <= MODBUS_FC_READ_DISCRETE_INPUTS;
    QCOMPARE(read(bitsTable ? kBits - 1 : kRegisters - 1, 1), 1);
}

// The unit id is ignored (and echoed); a request may arrive in pieces, and several in one
// segment are each answered, in order.
void TestModbusServer::unitIdIgnoredFramesInPiecesAndInARow() {
    QVERIFY(server().startServing(loopback()));
    for (int unit : {0, 1, 17, 255}) {
        TClient client(server().port());
        modbus_set_slave(client.context(), unit);
        uint16_t version = 0;
        QCOMPARE(modbus_read_input_registers(client.context(), 15, 1, &version), 1);
        QCOMPARE(version, uint16_t(1));
    }
    const int fd = connectFrom("127.0.0.1", server().port());
    QVERIFY(fd >= 0);
    const QByteArray request = readFrame(0x1234, 9, MODBUS_FC_READ_INPUT_REGISTERS, 15, 1);
    for (int at : {0, 3, 8}) {
        const QByteArray part = request.mid(at, at == 8 ? -1 : (at == 0 ? 3 : 5));
        QCOMPARE(send(fd, part.constData(), size_t(part.size()), 0), ssize_t(part.size()));
        QThread::msleep(30);
    }
    const QByteArray answer = readAnswer(fd);
    QCOMPARE(answer.toHex(), QByteArray("123400000005090402") + "0001");
    const QByteArray twice = readFrame(1, 1, MODBUS_FC_READ_INPUT_REGISTERS, 15, 1) +
                             readFrame(2, 1, MODBUS_FC_READ_DISCRETE_INPUTS, 8, 1);
    QCOMPARE(send(fd, twice.constData(), size_t(twice.size()), 0), ssize_t(twice.size()));
    QByteArray both;
    QVERIFY(waitFor(
        [&] {
            both += readAnswer(fd, 100);
            return both.size() >= 11 + 10;
        },
        3000));
    QCOMPARE(both.toHex(), QByteArray("000100000005010402000100020000000401020100"));
    close(fd);
}

void TestModbusServer::badFrameClosesOnlyItsConnection_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("protocol id 1") << QByteArray::fromHex("000100010006010400000001");
    QTest::newRow("length 0") << QByteArray::fromHex("000100000000");
    QTest::newRow("length 1: no function") << QByteArray::fromHex("00010000000101");
    QTest::newRow("length 255: oversized") << QByteArray::fromHex("0001000000ff01") + QByteArray(254, '\0');
    QTest::newRow("length 65535") << QByteArray::fromHex("00010000ffff01040000");
    QTest::newRow("read without a count") << QByteArray::fromHex("00010000000401040000");
    QTest::newRow("read with bytes beyond its count") << QByteArray::fromHex("0001000000080104000000010000");
    QTest::newRow("function 0") << QByteArray::fromHex("000100000006010000000001");
    QTest::newRow("exception code as function") << QByteArray::fromHex("000100000006018300000001");
}

// A frame that is no Modbus TCP request closes that connection only; another client reads on.
void TestModbusServer::badFrameClosesOnlyItsConnection() {
    QFETCH(QByteArray, frame);
    QVERIFY(server().startServing(loopback()));
    TClient bystander(server().port());
    QVERIFY(bystander.ping());
    const int fd = connectFrom("127.0.0.1", server().port());
    QVERIFY(fd >= 0);
    QCOMPARE(send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL), ssize_t(frame.size()));
    QVERIFY(closedByPeer(fd));
    close(fd);
    QVERIFY(bystander.ping());
    QVERIFY(waitFor([&] { return server().connectionCount() == 1; }, 3000));
}

// With allowedClients set, only those addresses get an answer; any other is closed at accept,
// with one log line a minute however often it tries.
void TestModbusServer::allowedClientsOnly() {
    TModbusSettings s = loopback();
    s.allowedClients = {"127.0.0.2", "fd00::2"};
    zkvtest::LogCapture log;
    QVERIFY(server().startServing(s));
    TClient allowed(server().port(), "127.0.0.2");
    QVERIFY(allowed.ping());
    for (int attempt = 0; attempt < 3; ++attempt) {
        TClient other(server().port(), "127.0.0.3");
        QVERIFY(!other.ping());
    }
    QVERIFY(waitFor([&] { return log.texts(zkv::LK_DEBUG).filter("127.0.0.3").size() >= 1; }, 3000));
    const QStringList lines = log.texts(zkv::LK_DEBUG).filter("refused a connection from 127.0.0.3");
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().contains("allowedClients"));
    QVERIFY(allowed.ping());

    // An entry that is no address is named, and lets nobody in.
    s.allowedClients = {"plc.factory.lan"};
    QVERIFY(server().startServing(s));
    QCOMPARE(log.texts(zkv::LK_FAILURE).filter("plc.factory.lan").size(), 1);
    TClient refused(server().port(), "127.0.0.2");
    QVERIFY(!refused.ping());
}

// Eight connections are served; a ninth is closed at once while the eight go on, and a place
// that frees up is taken again.
void TestModbusServer::atMostEightConnections() {
    QVERIFY(server().startServing(loopback()));
    std::vector<std::unique_ptr<TClient>> clients;
    for (int i = 0; i < TModbusServer::kMaxConnections; ++i) {
        clients.push_back(std::make_unique<TClient>(server().port()));
        QVERIFY(clients.back()->ping());
    }
    {
        TClient ninth(server().port());
        QVERIFY(!ninth.ping());
    }
    for (auto& client : clients)
        QVERIFY(client->ping());
    clients.pop_back();
    QVERIFY(waitFor([&] { return server().connectionCount() == TModbusServer::kMaxConnections - 1; }, 3000));
    TClient late(server().port());
    QVERIFY(late.ping());
}

// A connection that sends nothing for the idle time is closed; one that keeps polling stays.
void TestModbusServer::idleConnectionClosed() {
    server().setIdleTimeout(1500);
    QVERIFY(server().startServing(loopback()));
    TClient idle(server().port());
    TClient busy(server().port());
    QVERIFY(idle.ping() && busy.ping());
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 3000) {
        QVERIFY(busy.ping());
        QThread::msleep(100);
    }
    QVERIFY(waitFor([&] { return server().connectionCount() == 1; }, 5000));
    QVERIFY(!idle.ping());
    QVERIFY(busy.ping());
}

// Stopping closes the listening socket and every connection: a polling master's next read
// fails at once, with the connection gone rather than after its response timeout.
void TestModbusServer::stopClosesEverythingAtOnce() {
    QVERIFY(server().startServing(loopback()));
    const int port = server().port();
    TClient first(port), second(port);
    QVERIFY(first.ping() && second.ping());
    server().stopServing();
    for (TClient* client : {&first, &second}) {
        QVERIFY(!client->ping());
        QVERIFY2(client->error() != ETIMEDOUT, modbus_strerror(client->error()));
    }
    TClient after(port);
    QVERIFY(!after.connected());
}

// A port another program holds: one message naming the cause and the remedy, nothing serves;
// once the port is free a start works.
void TestModbusServer::portInUseSaysSoOnce() {
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::LocalHost, 0));
    zkvtest::LogCapture log;
    QVERIFY(!server().startServing(loopback(other.serverPort())));
    const QStringList failures = log.texts(zkv::LK_FAILURE);
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.first().contains(
                 QString("port %1 on 127.0.0.1 is in use by another program").arg(other.serverPort())),
             qPrintable(failures.first()));
    QVERIFY(failures.first().contains("set another modbus \"port\""));
    QCOMPARE(server().port(), 0);
    const quint16 port = other.serverPort();
    other.close();
    QVERIFY(server().startServing(loopback(port)));
    QVERIFY(TClient(port).ping());
}

// Below 1024 without CAP_NET_BIND_SERVICE: the message says what is missing and both ways out.
void TestModbusServer::lowPortWithoutTheRight() {
    const int port = 999;
    if (unprivilegedPortStart() <= port) QSKIP("every program may listen below 1024 on this machine");
    if (geteuid() == 0) QVERIFY(setBindRight(false));
    zkvtest::LogCapture log;
    const bool served = server().startServing(loopback(port));
    if (geteuid() == 0) QVERIFY(setBindRight(true));
    QVERIFY(!served);
    const QStringList failures = log.texts(zkv::LK_FAILURE);
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.first().contains("no right to listen on port 999"), qPrintable(failures.first()));
    QVERIFY(failures.first().contains("CAP_NET_BIND_SERVICE"));
    QVERIFY(failures.first().contains("above 1023"));
}

void TestModbusServer::addressNotOfThisMachine() {
    TModbusSettings s = loopback();
    s.bind = "192.0.2.1"; // documentation range: never this machine's
    zkvtest::LogCapture log;
    QVERIFY(!server().startServing(s));
    const QStringList failures = log.texts(zkv::LK_FAILURE);
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.first().contains("192.0.2.1 is no address of this machine"),
             qPrintable(failures.first()));
}

QTEST_GUILESS_MAIN(TestModbusServer)
#include "tst_ModbusServer.moc"

// The network camera plug-ins against a real RTSP server on 127.0.0.1.

#include "TTestRtspServer.h"

#include "TPluginLibrary.h"
#include "TSilentListener.h"
#include "TestSupport.h"

#include <QtTest>

#include <future>

namespace {
constexpr const char* kAccount = "viewer";
// Characters that would break the URL unless encoded.
constexpr const char* kPassword = "p@ss:w/rd%zz#1";
constexpr const char* kWrongPassword = "not-the-pass%zz";

// Copies a plug-in into folder/<name> beside a camera.json holding urlTemplate (none when empty).
bool stagePlugin(const QString& built, const QString& folder, const QString& urlTemplate) {
    if (!QDir().mkpath(folder)) return false;
    const QString target = folder + "/" + QFileInfo(built).fileName();
    if (!QFile::copy(built, target)) return false;
    if (urlTemplate.isEmpty()) return true;
    QFile config(folder + "/camera.json");
    return config.open(QIODevice::WriteOnly) &&
           config.write(QString("{ \"url\": \"%1\" }").arg(urlTemplate).toUtf8()) > 0;
}
} // namespace

class TestRtspCamera : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void playsOverTransport_data();
    void playsOverTransport();
    void wrongCredentialsFail();
    void unreachableServerFails();
    void serverGoingAwayAndBack_data();
    void serverGoingAwayAndBack();
    void offlineAtStartIsPickedUp();
    void closeEndsAWaitingOpen();
    void unsafeAddressIsRejected_data();
    void unsafeAddressIsRejected();
    void defaultTemplateWithoutConfig();

private:
    void verifyNoSecretLogged();

    QTemporaryDir mTemp;
    TPluginLibrary mAhua;
    TPluginLibrary mHik;
    TPluginLibrary mUnconfigured;
    zkvtest::LogCapture* mLog = nullptr;
};

void TestRtspCamera::initTestCase() {
    qunsetenv("DISPLAY");
    QVERIFY(mTemp.isValid());
    const QString bin = QCoreApplication::applicationDirPath();
    const QString urlTemplate = "rtsp://{account}:{password}@{ip}/test";
    QVERIFY(stagePlugin(bin + "/Ahua/libMonitorAhua.so", mTemp.filePath("Ahua"), urlTemplate));
    QVERIFY(stagePlugin(bin + "/hik/libMonitor.so", mTemp.filePath("hik"), urlTemplate));
    QVERIFY(stagePlugin(bin + "/Ahua/libMonitorAhua.so", mTemp.filePath("bare"), QString()));
    QVERIFY2(mAhua.load(mTemp.filePath("Ahua/libMonitorAhua.so")), qPrintable(mAhua.errorString()));
    QVERIFY2(mHik.load(mTemp.filePath("hik/libMonitor.so")), qPrintable(mHik.errorString()));
    QVERIFY(mUnconfigured.load(mTemp.filePath("bare/libMonitorAhua.so")));
    // The build puts each brand's default template beside its plug-in.
    QVERIFY(QFile::exists(bin + "/Ahua/camera.json"));
    QVERIFY(QFile::exists(bin + "/hik/camera.json"));
}

void TestRtspCamera::init() {
    mLog = new zkvtest::LogCapture;
}

void TestRtspCamera::cleanup() {
    for (int i = 0; i < 4; ++i) {
        mAhua.closePlay(i);
        mHik.closePlay(i);
    }
    verifyNoSecretLogged();
    delete mLog;
    mLog = nullptr;
}

void TestRtspCamera::verifyNoSecretLogged() {
    for (const auto& line : mLog->lines()) {
        const QString text = QString::fromStdString(line.text);
        for (const QString secret :
             {QString(kPassword), QString(kWrongPassword), QString("p%40ss"), QString("zz%23")})
            QVERIFY2(!text.contains(secret), qPrintable(text));
    }
}

void TestRtspCamera::playsOverTransport_data() {
    QTest::addColumn<bool>("hik");
    QTest::addColumn<int>("agreementType");
    QTest::addColumn<QString>("transport");
    QTest::newRow("Ahua TCP") << false << 0 << "RTP/AVP/TCP";
    QTest::newRow("Ahua UDP") << false << 1 << "RTP/AVP;unicast";
    QTest::newRow("hik TCP") << true << 0 << "RTP/AVP/TCP";
}

void TestRtspCamera::playsOverTransport() {
    QFETCH(bool, hik);
    QFETCH(int, agreementType);
    QFETCH(QString, transport);
    const TPluginLibrary& plugin = hik ? mHik : mAhua;
    TTestRtspServer server(kAccount, kPassword);
    QVERIFY(server.start());
    const QByteArray ip = server.address().toUtf8();
    QVERIFY(plugin.realPlay(kAccount, kPassword, ip.constData(), 0, 0, agreementType, 2));
    QVERIFY(plugin.getCameraStatus(2));
    QVERIFY2(server.lastTransport().startsWith(transport), qPrintable(server.lastTransport()));
    cv::Size size;
    QVERIFY(plugin.collectFrames(2, 1500, [&](const cv::Mat& frame) { size = frame.size(); }) >= 5);
    QCOMPARE(size, cv::Size(QByteArray(TTestRtspServer::kWidth).toInt(),
                            QByteArray(TTestRtspServer::kHeight).toInt()));
    QVERIFY(plugin.closePlay(2));
    QVERIFY(!plugin.getCameraStatus(2));
    // The URL is logged, with the credentials masked.
    QVERIFY(!mLog->texts(zkv::LK_DEBUG).filter("rtsp://***:***@" + server.address() + "/test").isEmpty());
}

void TestRtspCamera::wrongCredentialsFail() {
    TTestRtspServer server(kAccount, kPassword);
    QVERIFY(server.start());
    const QByteArray ip = server.address().toUtf8();
    QVERIFY(!mAhua.realPlay(kAccount, kWrongPassword, ip.constData(), 0, 0, 0, 0));
    QVERIFY(!mAhua.getCameraStatus(0));
    const QStringList failures = mLog->texts(zkv::LK_FAILURE);
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures[0].contains("camera1") && failures[0].contains("rtsp://***:***@"),
             qPrintable(failures[0]));
    QVERIFY2(failures[0].contains("Unauthorized", Qt::CaseInsensitive), qPrintable(failures[0]));
}

void TestRtspCamera::unreachableServerFails() {
    int freePort = 0;
    {
        TTestRtspServer probe;
        QVERIFY(probe.start());
        freePort = probe.port();
    }
    const QByteArray ip = QString("127.0.0.1:%1").arg(freePort).toUtf8();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!mAhua.realPlay(kAccount, kPassword, ip.constData(), 0, 0, 0, 1));
    QVERIFY(clock.elapsed() < 8000);
    QVERIFY(!mAhua.getCameraStatus(1));
    QCOMPARE(mLog->texts(zkv::LK_FAILURE).size(), 1);
}

void TestRtspCamera::serverGoingAwayAndBack_data() {
    QTest::addColumn<int>("agreementType");
    QTest::newRow("TCP") << 0;
    QTest::newRow("UDP") << 1;
}

// The camera goes off the network and comes back on the same address: the plug-in notices,
// says so once, and plays again by itself.
void TestRtspCamera::serverGoingAwayAndBack() {
    QFETCH(int, agreementType);
    TTestRtspServer server(kAccount, kPassword);
    QVERIFY(server.start());
    const int port = server.port();
    const QByteArray ip = server.address().toUtf8();
    QVERIFY(mAhua.realPlay(kAccount, kPassword, ip.constData(), 0, 0, agreementType, 3));
    QVERIFY(mAhua.collectFrames(3, 500) > 0);
    server.stop();
    QVERIFY(mAhua.waitForStatus(3, false, 12000));
    QCOMPARE(mAhua.collectFrames(3, 200), 0);
    QThread::msleep(3000); // several attempts to reach it fail meanwhile
    const QStringList lost = mLog->texts(zkv::LK_FAILURE);
    QCOMPARE(lost.size(), 1);
    QVERIFY2(lost[0].startsWith("camera4 stopped playing rtsp://***:***@" + server.address()),
             qPrintable(lost[0]));

    QVERIFY(server.start(port));
    QVERIFY(mAhua.waitForStatus(3, true, 15000));
    QVERIFY(mAhua.collectFrames(3, 1000) > 0);
    const QStringList back = mLog->texts(zkv::LK_NOTICE).filter("camera4 playing again after");
    QCOMPARE(back.size(), 1);
    QVERIFY2(back[0].contains("rtsp://***:***@"), qPrintable(back[0]));
    QCOMPARE(mLog->texts(zkv::LK_FAILURE).size(), 1);
    QVERIFY(mAhua.closePlay(3));
    QVERIFY(!mAhua.getCameraStatus(3));
}

// Nothing answers when play is asked for; the camera is picked up once it is there.
void TestRtspCamera::offlineAtStartIsPickedUp() {
    const int port = TTestRtspServer::freePort();
    QVERIFY(port > 0);
    const QByteArray ip = QString("127.0.0.1:%1").arg(port).toUtf8();
    QVERIFY(!mHik.realPlay(kAccount, kPassword, ip.constData(), 0, 0, 0, 0));
    QVERIFY(!mHik.getCameraStatus(0));
    TTestRtspServer server(kAccount, kPassword);
    QVERIFY(server.start(port));
    QVERIFY(mHik.waitForStatus(0, true, 15000));
    QVERIFY(mHik.collectFrames(0, 1000) > 0);
    QCOMPARE(mLog->texts(zkv::LK_FAILURE).size(), 1);
    // Closing ends the play for good: no attempt follows.
    QVERIFY(mHik.closePlay(0));
    server.stop();
    QVERIFY(!mHik.closePlay(0));
}

// The address takes the connection and never answers, so the open waits; a close from another
// thread ends that wait at once, as the host's stop does. Being closed is no failure.
void TestRtspCamera::closeEndsAWaitingOpen() {
    zkvtest::TSilentListener listener;
    QVERIFY(listener.port() > 0);
    const QByteArray ip = QString("127.0.0.1:%1").arg(listener.port()).toUtf8();
    auto open = std::async(std::launch::async,
                           [&] { return mAhua.realPlay(kAccount, kPassword, ip.constData(), 0, 0, 0, 1); });
    QTRY_VERIFY_WITH_TIMEOUT(listener.take() > 0, 5000);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(mAhua.closePlay(1));
    QVERIFY(!open.get());
    // Unclosed, the open would wait its whole 5 s and more.
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString("ended %1 ms after the close").arg(clock.elapsed())));
    QVERIFY(!mAhua.getCameraStatus(1));
    QVERIFY(mLog->texts(zkv::LK_FAILURE).isEmpty());
}

void TestRtspCamera::unsafeAddressIsRejected_data() {
    QTest::addColumn<QString>("ip");
    QTest::newRow("empty") << "";
    QTest::newRow("path") << "127.0.0.1/other";
    QTest::newRow("backslash") << "127.0.0.1\\other";
    QTest::newRow("user part") << "evil@127.0.0.1";
    QTest::newRow("query") << "127.0.0.1?x=1";
    QTest::newRow("fragment") << "127.0.0.1#x";
    QTest::newRow("space") << "127.0.0.1 x";
    QTest::newRow("newline") << "127.0.0.1\nx";
}

void TestRtspCamera::unsafeAddressIsRejected() {
    QFETCH(QString, ip);
    const QByteArray text = ip.toUtf8();
    QVERIFY(!mAhua.realPlay(kAccount, kPassword, text.constData(), 0, 0, 0, 0));
    QVERIFY(!mAhua.getCameraStatus(0));
    const QStringList failures = mLog->texts(zkv::LK_FAILURE);
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures[0].startsWith("camera1 IP address") && failures[0].contains("rejected"),
             qPrintable(failures[0]));
}

void TestRtspCamera::defaultTemplateWithoutConfig() {
    // Nothing listens on 127.0.0.1:554 here; the failure names the default address, masked.
    QVERIFY(!mUnconfigured.realPlay(kAccount, kPassword, "127.0.0.1", 0, 0, 0, 0));
    const QStringList failures = mLog->texts(zkv::LK_FAILURE);
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures[0].contains("rtsp://***:***@127.0.0.1:554/stream"), qPrintable(failures[0]));
}

QTEST_GUILESS_MAIN(TestRtspCamera)
#include "tst_rtspCamera.moc"

// A network camera with a main and a sub-stream, each from an RTSP server of its own on
// 127.0.0.1, the pane a native window on an X display (run under Xvfb).

#include "TTestRtspServer.h"

#include "TClipCheck.h"
#include "TPluginLibrary.h"
#include "TestSupport.h"

#include <cameraClipApi.h>

#include <QtTest>
#include <QtWidgets>

namespace {
constexpr const char* kAccount = "viewer";
constexpr const char* kPassword = "s3cret";
const cv::Size kMainSize(320, 240);
const cv::Size kSubSize(160, 96);

// Standard deviation of the grey levels the window shows.
double contentSpread(QWidget& pane) {
    QImage shot =
        pane.screen()->grabWindow(pane.winId()).toImage().convertToFormat(QImage::Format_Grayscale8);
    cv::Mat grey(shot.height(), shot.width(), CV_8UC1, const_cast<uchar*>(shot.constBits()),
                 shot.bytesPerLine());
    cv::Scalar mean, spread;
    cv::meanStdDev(grey, mean, spread);
    return spread[0];
}
} // namespace

class TestRtspStreams : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void streamsFollowTheChoice_data();
    void streamsFollowTheChoice();
    void subStreamAwayBlindsTheCamera();
    void missingSubTemplateFallsBackToMain();
    void clipsComeFromTheMainStream_data();
    void clipsComeFromTheMainStream();

private:
    bool writeConfig(bool withSub);
    // Plays camera 0 with the given choice; the pane when shown is true.
    bool play(int detect, int display, bool shown);
    cv::Size frameSize();

    QTemporaryDir mTemp;
    TPluginLibrary mPlugin;
    TTestRtspServer mMain{kAccount, kPassword};
    TTestRtspServer mSub{kAccount, kPassword};
    std::unique_ptr<QWidget> mPane;
};

void TestRtspStreams::initTestCase() {
    QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY"));
    QVERIFY(mTemp.isValid());
    QVERIFY(QDir().mkpath(mTemp.filePath("Ahua")));
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/Ahua/libMonitorAhua.so",
                        mTemp.filePath("Ahua/libMonitorAhua.so")));
    QVERIFY2(mPlugin.load(mTemp.filePath("Ahua/libMonitorAhua.so")), qPrintable(mPlugin.errorString()));
    QVERIFY(mPlugin.setPlayStreams);
    mSub.setPicture(kSubSize.width, kSubSize.height);
    mSub.setPath("/sub");
}

void TestRtspStreams::init() {
    QVERIFY(mMain.start());
    QVERIFY(mSub.start());
    QVERIFY(writeConfig(true));
    // A pane as the camera grid makes it: native, painted by the plug-in, not by Qt.
    mPane = std::make_unique<QWidget>();
    mPane->setAttribute(Qt::WA_NativeWindow);
    mPane->setAttribute(Qt::WA_NoSystemBackground);
    mPane->setStyleSheet("background: black");
    mPane->resize(320, 240);
    mPane->show();
    QVERIFY(QTest::qWaitForWindowExposed(mPane.get()));
    mPane->setUpdatesEnabled(false);
}

void TestRtspStreams::cleanup() {
    mPlugin.closePlay(0);
    mPane.reset();
    mMain.stop();
    mSub.stop();
}

// The sub-stream's server listens on a port of its own, so its address is written in full.
bool TestRtspStreams::writeConfig(bool withSub) {
    QJsonObject config{{"url", "rtsp://{account}:{password}@{ip}/test"}};
    if (withSub) config["subUrl"] = QString("rtsp://{account}:{password}@%1/sub").arg(mSub.address());
    QFile file(mTemp.filePath("Ahua/camera.json"));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(config).toJson()) > 0;
}

bool TestRtspStreams::play(int detect, int display, bool shown) {
    const QByteArray ip = mMain.address().toUtf8();
    return mPlugin.setPlayStreams(0, detect, display) &&
           mPlugin.realPlay(kAccount, kPassword, ip.constData(), shown ? intptr_t(mPane->winId()) : 0, 0, 0,
                            0);
}

cv::Size TestRtspStreams::frameSize() {
    cv::Size size;
    mPlugin.collectFrames(0, 1000, [&](const cv::Mat& frame) { size = frame.size(); });
    return size;
}

void TestRtspStreams::streamsFollowTheChoice_data() {
    QTest::addColumn<int>("detect");
    QTest::addColumn<int>("display");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("mainOpened");
    QTest::addColumn<bool>("subOpened");
    QTest::addColumn<bool>("framesFromSub");
    const int main = ZKV_STREAM_MAIN;
    const int sub = ZKV_STREAM_SUB;
    QTest::newRow("detect sub, pane main") << sub << main << true << true << true << true;
    QTest::newRow("detect sub, no pane") << sub << main << false << false << true << true;
    QTest::newRow("sub serves both") << sub << sub << true << false << true << true;
    QTest::newRow("main serves both") << main << main << true << true << false << false;
    QTest::newRow("detect main, no pane") << main << sub << false << true << false << false;
    QTest::newRow("detect main, pane sub") << main << sub << true << true << true << false;
}

void TestRtspStreams::streamsFollowTheChoice() {
    QFETCH(int, detect);
    QFETCH(int, display);
    QFETCH(bool, shown);
    QFETCH(bool, mainOpened);
    QFETCH(bool, subOpened);
    QFETCH(bool, framesFromSub);
    const double blank = contentSpread(*mPane);
    QVERIFY(play(detect, display, shown));
    QVERIFY(mPlugin.getCameraStatus(0));
    QCOMPARE(frameSize(), framesFromSub ? kSubSize : kMainSize);
    QCOMPARE(mMain.clientCount() > 0, mainOpened);
    QCOMPARE(mSub.clientCount() > 0, subOpened);
    QCOMPARE(mMain.lastTransport().isEmpty(), !mainOpened);
    QCOMPARE(mSub.lastTransport().isEmpty(), !subOpened);
    if (shown) QTRY_VERIFY_WITH_TIMEOUT(contentSpread(*mPane) > blank + 10, 5000);
    QVERIFY(mPlugin.closePlay(0));
    QVERIFY(!mPlugin.getCameraStatus(0));
    QTRY_COMPARE_WITH_TIMEOUT(mMain.clientCount() + mSub.clientCount(), 0, 5000);
}

// Detection has nothing to look at while its stream is away, whatever the pane still shows;
// each stream comes back on its own.
void TestRtspStreams::subStreamAwayBlindsTheCamera() {
    zkvtest::LogCapture log;
    const int subPort = mSub.port();
    QVERIFY(play(ZKV_STREAM_SUB, ZKV_STREAM_MAIN, true));
    QVERIFY(mPlugin.collectFrames(0, 500) > 0);
    mSub.stop();
    QVERIFY(mPlugin.waitForStatus(0, false, 12000));
    QCOMPARE(mPlugin.collectFrames(0, 300), 0);
    QVERIFY(mMain.clientCount() > 0);
    const QStringList lost = log.texts(zkv::LK_FAILURE);
    QCOMPARE(lost.size(), 1);
    QVERIFY2(lost[0].startsWith("camera1 stopped playing rtsp://***:***@" + mSub.address() + "/sub"),
             qPrintable(lost[0]));

    QVERIFY(mSub.start(subPort));
    QVERIFY(mPlugin.waitForStatus(0, true, 15000));
    QCOMPARE(frameSize(), kSubSize);
}

// A camera.json of an older install has no "subUrl": the main stream serves detection.
void TestRtspStreams::missingSubTemplateFallsBackToMain() {
    QVERIFY(writeConfig(false));
    QVERIFY(play(ZKV_STREAM_SUB, ZKV_STREAM_SUB, false));
    QCOMPARE(frameSize(), kMainSize);
    QCOMPARE(mSub.clientCount(), 0);
}

void TestRtspStreams::clipsComeFromTheMainStream_data() {
    QTest::addColumn<int>("detect");
    QTest::addColumn<int>("display");
    QTest::newRow("detect sub, pane main") << int(ZKV_STREAM_SUB) << int(ZKV_STREAM_MAIN);
    QTest::newRow("detect main, pane sub") << int(ZKV_STREAM_MAIN) << int(ZKV_STREAM_SUB);
}

// Whichever stream detection reads, the clip is the camera's large picture.
void TestRtspStreams::clipsComeFromTheMainStream() {
    QFETCH(int, detect);
    QFETCH(int, display);
    gst_init(nullptr, nullptr);
    QLibrary library(mTemp.filePath("Ahua/libMonitorAhua.so"));
    const auto keep = reinterpret_cast<KeepClipPrerollFunc>(library.resolve(kKeepClipPrerollName));
    const auto start = reinterpret_cast<StartClipFunc>(library.resolve(kStartClipName));
    const auto end = reinterpret_cast<EndClipFunc>(library.resolve(kEndClipName));
    QVERIFY(keep && start && end);
    QVERIFY(play(detect, display, true));
    QVERIFY(keep(1, 0));
    QVERIFY(mPlugin.collectFrames(0, 2500) > 0);
    const QString file = mTemp.filePath(QString("clip-%1.mp4").arg(detect));
    QVERIFY(start(file.toLocal8Bit().constData(), 1, 0));
    mPlugin.collectFrames(0, 1500);
    QVERIFY(end(0));
    QVERIFY(zkvtest::waitForClip(file, 10000));
    QCOMPARE(zkvtest::discoveredVideoSize(file), kMainSize);
    keep(-1, 0);
}

QTEST_MAIN(TestRtspStreams)
#include "tst_rtspStreams.moc"

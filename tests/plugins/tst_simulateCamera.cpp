// The simulated camera plug-in playing real video files through GStreamer.

#include "TPluginLibrary.h"
#include "TestSupport.h"

#include <QtTest>

#include <gst/gst.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

namespace {
constexpr int kCameraWidth = 768; // people.mp4
constexpr int kCameraHeight = 576;

// Encodes a solid red clip of the given length at 10 fps.
bool writeRedClip(const QString& path, int frames) {
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(
        QString("videotestsrc num-buffers=%1 pattern=solid-color foreground-color=0xffff0000 "
                "! video/x-raw,width=320,height=240,framerate=10/1 ! avenc_mpeg4 bitrate=200000 "
                "! mp4mux ! filesink name=out")
            .arg(frames)
            .toUtf8()
            .constData(),
        &error);
    if (!pipeline) {
        qWarning() << "clip pipeline:" << (error ? error->message : "?");
        g_clear_error(&error);
        return false;
    }
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    g_object_set(out, "location", path.toLocal8Bit().constData(), nullptr);
    gst_object_unref(out);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 30 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

void setVideo(int index, const QString& path) {
    zkv::APPaddOrSetParamString("SimulateVidio" + std::to_string(index), path.toStdString());
}
} // namespace

class TestSimulateCamera : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void playsAtTheFilesRate();
    void loopsPastTheEnd();
    void sameThreadGetsAFrameOnce();
    void frameStaysValidUntilNextCall();
    void fourCamerasWithTwoReadersEach();
    void closePlayStops();
    void realPlayReplacesTheVideo();
    void unplayableVideoFails_data();
    void unplayableVideoFails();
    void unknownSlotsFail();

private:
    TPluginLibrary mPlugin;
    QTemporaryDir mTemp;
    QString mRedClip;
};

void TestSimulateCamera::initTestCase() {
    // Without a display the plug-in plays without rendering, also with a window handle.
    qunsetenv("DISPLAY");
    gst_init(nullptr, nullptr);
    const QString file = QCoreApplication::applicationDirPath() + "/simulate/libmonitorSimulate.so";
    QVERIFY2(mPlugin.load(file), qPrintable(mPlugin.errorString()));
    QVERIFY(mTemp.isValid());
    mRedClip = mTemp.filePath("red 2s.mp4"); // a space, as in real folder names
    QVERIFY(writeRedClip(mRedClip, 20));
}

void TestSimulateCamera::cleanup() {
    for (int i = 0; i < 4; ++i)
        mPlugin.closePlay(i);
}

void TestSimulateCamera::playsAtTheFilesRate() {
    setVideo(0, zkvtest::mediaPath("people.mp4"));
    QVERIFY(mPlugin.realPlay("", "", "", 0, 0, 0, 0));
    QVERIFY(mPlugin.getCameraStatus(0));
    cv::Size size;
    // 10 fps for 3 s: about 30 frames; a decoder running free would give hundreds.
    const int frames = mPlugin.collectFrames(0, 3000, [&](const cv::Mat& frame) { size = frame.size(); });
    QVERIFY2(frames >= 20 && frames <= 40, qPrintable(QString::number(frames)));
    QCOMPARE(size, cv::Size(kCameraWidth, kCameraHeight));
}

void TestSimulateCamera::loopsPastTheEnd() {
    setVideo(1, mRedClip);
    // A window handle without a display: still plays.
    QVERIFY(mPlugin.realPlay("", "", "", 0x1234, 0, 0, 1));
    cv::Mat last;
    const int frames = mPlugin.collectFrames(1, 4500, [&](const cv::Mat& frame) { last = frame; });
    // The clip holds 20 frames; more means it started again.
    QVERIFY2(frames > 28, qPrintable(QString::number(frames)));
    QVERIFY(mPlugin.getCameraStatus(1));
    QVERIFY(mPlugin.collectFrames(1, 1000) > 0);
    // BGR order: red is the third channel.
    const cv::Scalar mean = cv::mean(last);
    QVERIFY2(mean[2] > 200 && mean[0] < 50 && mean[1] < 50,
             qPrintable(QString("%1 %2 %3").arg(mean[0]).arg(mean[1]).arg(mean[2])));
}

void TestSimulateCamera::sameThreadGetsAFrameOnce() {
    setVideo(0, zkvtest::mediaPath("people.mp4"));
    QVERIFY(mPlugin.realPlay("", "", "", 0, 0, 0, 0));
    zkv::TZKVImage image;
    QVERIFY(mPlugin.waitForImage(0, &image, 3000));
    zkv::TZKVImage again;
    QVERIFY(mPlugin.waitForImage(0, &again, 2000));
    // Arrival times: monotonic clock, later for the later frame, not in the future.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    QVERIFY(image.arrivalNs > 0);
    QVERIFY(again.arrivalNs > image.arrivalNs);
    QVERIFY(again.arrivalNs <= now.tv_sec * 1000000000LL + now.tv_nsec);
    QCOMPARE(again.width, kCameraWidth);
    QCOMPARE(again.height, kCameraHeight);
    QVERIFY(again.stride >= kCameraWidth * 3);
    QCOMPARE(again.format, int(zkv::PF_BGR24));
}

void TestSimulateCamera::frameStaysValidUntilNextCall() {
    setVideo(0, zkvtest::mediaPath("people.mp4"));
    QVERIFY(mPlugin.realPlay("", "", "", 0, 0, 0, 0));
    zkv::TZKVImage image;
    QVERIFY(mPlugin.waitForImage(0, &image, 3000));
    const size_t bytes = static_cast<size_t>(image.stride) * image.height;
    const std::vector<unsigned char> copy(image.data, image.data + bytes);
    // Several newer frames arrive meanwhile (the people move), and another thread takes them.
    std::thread other([&] { mPlugin.collectFrames(0, 500); });
    other.join();
    QVERIFY(std::memcmp(copy.data(), image.data, bytes) == 0);
    zkv::TZKVImage newer;
    QVERIFY(mPlugin.waitForImage(0, &newer, 2000));
    QVERIFY(std::memcmp(copy.data(), newer.data, bytes) != 0);
}

void TestSimulateCamera::fourCamerasWithTwoReadersEach() {
    for (int i = 0; i < 4; ++i) {
        setVideo(i, i % 2 ? mRedClip : zkvtest::mediaPath("people.mp4"));
        QVERIFY(mPlugin.realPlay("", "", "", 0, 0, 0, i));
    }
    std::atomic<bool> closing{false};
    std::atomic<int> counts[8];
    std::atomic<int> afterClose[8];
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t) {
        counts[t] = 0;
        afterClose[t] = 0;
        readers.emplace_back([&, t] {
            const int camera = t / 2;
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 3000) {
                const bool closed = closing.load();
                cv::Mat frame = mPlugin.takeFrame(camera);
                mPlugin.getCameraStatus(camera);
                if (!frame.empty()) ++(closed ? afterClose[t] : counts[t]);
                QThread::msleep(10);
            }
        });
    }
    QThread::msleep(2000);
    // Closing while the readers keep calling must be safe too.
    for (int i = 0; i < 4; ++i)
        QVERIFY(mPlugin.closePlay(i));
    closing = true;
    for (std::thread& reader : readers)
        reader.join();
    for (int t = 0; t < 8; ++t) {
        QVERIFY2(counts[t] >= 10, qPrintable(QString("reader %1: %2").arg(t).arg(counts[t])));
        QCOMPARE(afterClose[t].load(), 0);
    }
}

void TestSimulateCamera::closePlayStops() {
    setVideo(3, mRedClip);
    QVERIFY(mPlugin.realPlay("", "", "", 0, 0, 0, 3));
    QVERIFY(mPlugin.collectFrames(3, 500) > 0);
    QVERIFY(mPlugin.closePlay(3));
    QVERIFY(!mPlugin.getCameraStatus(3));
    QCOMPARE(mPlugin.collectFrames(3, 300), 0);
    QVERIFY(!mPlugin.closePlay(3)); // nothing left to stop
    // And it opens again.
    QVERIFY(mPlugin.realPlay("", "", "", 0, 0, 0, 3));
    QVERIFY(mPlugin.collectFrames(3, 1000) > 0);
}

void TestSimulateCamera::realPlayReplacesTheVideo() {
    // A dropped file: the camera is opened again with another video.
    setVideo(0, mRedClip);
    QVERIFY(mPlugin.realPlay("", "", "", 0, 0, 0, 0));
    setVideo(0, zkvtest::mediaPath("people.mp4"));
    QVERIFY(mPlugin.realPlay("", "", "", 0, 0, 0, 0));
    cv::Size size;
    QVERIFY(mPlugin.collectFrames(0, 1000, [&](const cv::Mat& frame) { size = frame.size(); }) > 0);
    QCOMPARE(size, cv::Size(kCameraWidth, kCameraHeight));
}

void TestSimulateCamera::unplayableVideoFails_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not set") << QString() << "no video file set (SimulateVidio1)";
    QTest::newRow("missing") << "/nonexistent/clip.mp4"
                             << "No such file or directory";
    QTest::newRow("folder") << QDir::tempPath() << "not a regular file";
    QTest::newRow("not a video") << "TEXT"
                                 << "";
}

void TestSimulateCamera::unplayableVideoFails() {
    QFETCH(QString, path);
    QFETCH(QString, reason);
    if (path == "TEXT") {
        path = mTemp.filePath("notes.mp4");
        QFile text(path);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("these are not the frames you are looking for\n");
    }
    zkvtest::LogCapture log;
    setVideo(1, path);
    QVERIFY(!mPlugin.realPlay("", "", "", 0, 0, 0, 1));
    QVERIFY(!mPlugin.getCameraStatus(1));
    QCOMPARE(mPlugin.collectFrames(1, 100), 0);
    const QStringList failures = log.texts(zkv::LK_FAILURE);
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures[0].startsWith("camera2"), qPrintable(failures[0]));
    QVERIFY2(failures[0].contains(path) && failures[0].contains(reason), qPrintable(failures[0]));
}

void TestSimulateCamera::unknownSlotsFail() {
    zkv::TZKVImage image;
    for (int index : {-1, 4}) {
        QVERIFY(!mPlugin.realPlay("", "", "", 0, 0, 0, index));
        QVERIFY(!mPlugin.getCameraStatus(index));
        QVERIFY(!mPlugin.getImage(&image, index));
        QVERIFY(!mPlugin.closePlay(index));
    }
}

QTEST_GUILESS_MAIN(TestSimulateCamera)
#include "tst_simulateCamera.moc"

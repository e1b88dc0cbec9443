// Network cameras whose servers end the stream at the end of a short clip and serve it anew to
// the next request, as a camera does that ends its session (a reboot, a watchdog): every end
// is followed by play again within a bound, and closing never hangs. The servers run on
// 127.0.0.1 in this process.

#include "TTestRtspServer.h"

#include "TPluginLibrary.h"
#include "TestSupport.h"

#include <QtTest>

#include <algorithm>
#include <array>
#include <memory>

namespace {
constexpr const char* kAccount = "viewer";
constexpr const char* kPassword = "ends-pw";
constexpr int kCameras = 4;
// A camera's full-size picture (25 a second) for four seconds, as a file of its own: the
// server announces the clip's length, as servers of recorded clips do.
constexpr int kClipFrames = 50;
constexpr int kClipMs = kClipFrames * 40;
// Ends each camera must come back from.
constexpr int kEnds = 4;
// From an end to pictures again: noticing the end, stopping, the pause before the next
// attempt and an open, on a loaded machine.
constexpr int kBackWithinMs = 12000;
// Closing a camera waits for at most one start and one stop of its pipeline, 1.5 s each.
constexpr int kCloseWithinMs = kCameras * 2 * 1500 + 1000;

// What one camera did: its ends, and its returns after them.
struct TCameraRun {
    bool playing = false;
    int ends = 0;
    int returns = 0;
    QElapsedTimer away; // since the last end
};

// The first frames of the people clip, written to path as they are (no decoding).
bool cutClip(const QString& path) {
    const QString line =
        QString("filesrc location=\"%1\" ! qtdemux ! h264parse ! identity eos-after=%2 ! mp4mux ! "
                "filesink location=\"%3\"")
            .arg(zkvtest::mediaPath("people_1080p25.mp4"))
            .arg(kClipFrames)
            .arg(path);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GstElement) pipeline = gst_parse_launch(line.toUtf8().constData(), &error);
    if (!pipeline) return false;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    g_autoptr(GstBus) bus = gst_element_get_bus(pipeline);
    g_autoptr(GstMessage) message = gst_bus_timed_pop_filtered(
        bus, 60 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    gst_element_set_state(pipeline, GST_STATE_NULL);
    return message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
}
} // namespace

class TestRtspStreamEnds : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void everyEndIsFollowedByPlay();

private:
    QTemporaryDir mTemp;
    TPluginLibrary mPlugin;
    std::array<std::unique_ptr<TTestRtspServer>, kCameras> mServers;
};

void TestRtspStreamEnds::initTestCase() {
    QVERIFY(mTemp.isValid());
    gst_init(nullptr, nullptr);
    QVERIFY(cutClip(mTemp.filePath("clip.mp4")));
    QVERIFY(QDir().mkpath(mTemp.filePath("Ahua")));
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/Ahua/libMonitorAhua.so",
                        mTemp.filePath("Ahua/libMonitorAhua.so")));
    QFile config(mTemp.filePath("Ahua/camera.json"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    QVERIFY(config.write("{ \"url\": \"rtsp://{account}:{password}@{ip}/test\" }") > 0);
    config.close();
    QVERIFY2(mPlugin.load(mTemp.filePath("Ahua/libMonitorAhua.so")), qPrintable(mPlugin.errorString()));
}

// Closing ends every camera, also one whose stream is stuck in its end.
void TestRtspStreamEnds::cleanup() {
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kCameras; ++i)
        mPlugin.closePlay(i);
    QVERIFY2(clock.elapsed() < 4 * 2 * 1500 + 1000,
             qPrintable(QString("closed in %1 ms").arg(clock.elapsed())));
    for (auto& server : mServers)
        server.reset();
}

void TestRtspStreamEnds::everyEndIsFollowedByPlay() {
    zkvtest::LogCapture log;
    for (int i = 0; i < kCameras; ++i) {
        mServers[i] = std::make_unique<TTestRtspServer>(kAccount, kPassword);
        mServers[i]->setClip(mTemp.filePath("clip.mp4"));
        QVERIFY(mServers[i]->start());
        const QByteArray ip = mServers[i]->address().toUtf8();
        QVERIFY(mPlugin.realPlay(kAccount, kPassword, ip.constData(), 0, 0, 0, i));
    }

    std::array<TCameraRun, kCameras> runs;
    const auto done = [&] {
        return std::all_of(runs.begin(), runs.end(), [](const TCameraRun& r) { return r.returns >= kEnds; });
    };
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < kEnds * (kClipMs + kBackWithinMs)) {
        for (int i = 0; i < kCameras; ++i) {
            TCameraRun& run = runs[i];
            const bool playing = mPlugin.getCameraStatus(i);
            if (run.playing && !playing) {
                ++run.ends;
                run.away.start();
            } else if (!run.playing && playing && run.ends > 0) {
                ++run.returns;
            }
            run.playing = playing;
            QVERIFY2(playing || run.ends == 0 || run.away.elapsed() < kBackWithinMs,
                     qPrintable(QString("camera%1 not back %2 ms after end %3")
                                    .arg(i + 1)
                                    .arg(run.away.elapsed())
                                    .arg(run.ends)));
        }
        QThread::msleep(20);
    }
    for (int i = 0; i < kCameras; ++i)
        QVERIFY2(
            runs[i].returns >= kEnds,
            qPrintable(
                QString("camera%1: %2 ends, %3 returns").arg(i + 1).arg(runs[i].ends).arg(runs[i].returns)));
    // Each end was told, and each return.
    for (int i = 0; i < kCameras; ++i) {
        const QString name = QString("camera%1 ").arg(i + 1);
        QVERIFY(log.texts(zkv::LK_FAILURE).filter(name + "stopped playing").size() >= kEnds);
        QVERIFY(log.texts(zkv::LK_NOTICE).filter(name + "playing again after").size() >= kEnds);
    }
}

QTEST_GUILESS_MAIN(TestRtspStreamEnds)
#include "tst_rtspStreamEnds.moc"

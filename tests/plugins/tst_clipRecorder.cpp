// One camera's clip recorder behind a real parser fed as fast as a file goes: a pre-roll of
// 30 s at 8 Mbit/s, far more than a clip writer takes at once, goes into the clip whole; a
// stop right after the entry ends within its bound and keeps what was written for a repair.
#include <TClipRecorder.h>

#include "TClipCheck.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr int kFps = 10;
constexpr int kPartFrames = 160; // the clip is played twice: 32 s, 32 MB
constexpr int kBitrate = 8000000;
constexpr int kPreSeconds = 30;

// Plays clip twice, one run after the other, through an H.264 parser that recorder watches,
// as fast as the parser goes; false when it does not reach the end within a minute. Each
// demuxer links to an element of its own (its pad comes later, on its own thread), and that
// element is linked to concat while the pipeline is built: two demuxers linking to concat's
// request pads at the same moment can both take the same pad, and one run is then not linked.
bool playTwice(TClipRecorder& recorder, const QString& clip) {
    g_autoptr(GError) error = nullptr;
    TGstPipeline pipeline(gst_parse_launch("concat name=runs ! h264parse name=parse ! fakesink sync=false  "
                                           "filesrc name=first ! qtdemux ! identity ! runs.  "
                                           "filesrc name=second ! qtdemux ! identity ! runs.",
                                           &error));
    if (!pipeline) return false;
    for (const char* name : {"first", "second"}) {
        g_autoptr(GstElement) source = gst_bin_get_by_name(GST_BIN(pipeline.get()), name);
        g_object_set(source, "location", clip.toLocal8Bit().constData(), nullptr);
    }
    g_autoptr(GstElement) parser = gst_bin_get_by_name(GST_BIN(pipeline.get()), "parse");
    recorder.watchIfParser(parser);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    g_autoptr(GstBus) bus = gst_element_get_bus(pipeline.get());
    g_autoptr(GstMessage) message = gst_bus_timed_pop_filtered(
        bus, 60 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    return message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
}

bool holdsFragment(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && hasMovieFragment(file.handle());
}

// A repair of a part file, run to its end (at most its own bound and a little more).
bool repairWhole(const QString& part, const QString& clip) {
    std::unique_ptr<TClipRepair> repair =
        TClipRepair::begin(part.toLocal8Bit().constData(), clip.toLocal8Bit().constData());
    QElapsedTimer clock;
    clock.start();
    while (repair && !repair->poll() && clock.elapsed() < TClipRepair::kTimeoutMs + 5000)
        QThread::msleep(20);
    return QFile::exists(clip) && !QFile::exists(part);
}
} // namespace

class TestClipRecorder : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void longPrerollAtHighRateIsWhole();
    void stopRightAfterTheEntryIsPromptAndKeepsThePart();

private:
    QTemporaryDir mTemp;
    QString mClip;
    double mSeconds = 0;
    int mPictures = 0;
};

void TestClipRecorder::initTestCase() {
    gst_init(nullptr, nullptr);
    QVERIFY(mTemp.isValid());
    mClip = mTemp.filePath("people-8mbit.mp4");
    QVERIFY(zkvtest::makeHighRateClip(zkvtest::mediaPath("people.mp4"), mClip, kBitrate, kPartFrames));
    mSeconds = zkvtest::discoveredSeconds(mClip);
    QVERIFY2(std::abs(mSeconds - kPartFrames / kFps) < 1, qPrintable(QString("%1 s").arg(mSeconds)));
    const double mbit = QFileInfo(mClip).size() * 8.0 / mSeconds / 1e6;
    QVERIFY2(mbit >= 7.5, qPrintable(QString("%1 Mbit/s").arg(mbit)));
    bool ok = false;
    mPictures = int(zkvtest::decodeThumbnails(mClip, ok).size());
    QVERIFY(ok);
}

// The whole pre-roll, about 32 MB, waits in the ring and goes to the writer as it takes it.
void TestClipRecorder::longPrerollAtHighRateIsWhole() {
    TClipRecorder recorder(0);
    recorder.keepPreroll(kPreSeconds);
    QVERIFY(playTwice(recorder, mClip));
    zkvtest::LogCapture log;
    const QString file = mTemp.filePath("whole.mp4");
    QVERIFY(recorder.start(file.toStdString(), kPreSeconds));
    QVERIFY(recorder.end());
    QVERIFY2(zkvtest::waitForClip(file, 60000), qPrintable(log.texts(zkv::LK_FAILURE).join('\n')));
    QVERIFY2(log.texts(zkv::LK_FAILURE).isEmpty(), qPrintable(log.texts(zkv::LK_FAILURE).join('\n')));
    const double seconds = zkvtest::discoveredSeconds(file);
    QVERIFY2(std::abs(seconds - 2 * mSeconds) < 0.3, qPrintable(QString("%1 s").arg(seconds)));
    bool ok = false;
    const std::vector<cv::Mat> pictures = zkvtest::decodeThumbnails(file, ok);
    QVERIFY(ok);
    QCOMPARE(int(pictures.size()), 2 * mPictures);
}

// The clip is whole if it closed in time; otherwise its part file holds what was written and
// the next start's repair makes a clip of it.
void TestClipRecorder::stopRightAfterTheEntryIsPromptAndKeepsThePart() {
    TClipRecorder recorder(1);
    recorder.keepPreroll(kPreSeconds);
    QVERIFY(playTwice(recorder, mClip));
    const QString file = mTemp.filePath("stopped.mp4");
    const QString part = file + kClipPartSuffix;
    QVERIFY(recorder.start(file.toStdString(), kPreSeconds));
    QElapsedTimer clock;
    clock.start();
    recorder.finishAll();
    QVERIFY2(clock.elapsed() < TClipRecorder::kStopWaitMs + 1500,
             qPrintable(QString("%1 ms").arg(clock.elapsed())));
    QVERIFY(QFile::exists(file) != QFile::exists(part));
    if (QFile::exists(part) && !holdsFragment(part)) return; // cut before its first second was written
    if (QFile::exists(part)) QVERIFY(repairWhole(part, file));
    QVERIFY(zkvtest::discoveredSeconds(file) > 0);
}

QTEST_GUILESS_MAIN(TestClipRecorder)
#include "tst_clipRecorder.moc"

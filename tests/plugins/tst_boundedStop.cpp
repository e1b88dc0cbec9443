// Stopping a pipeline with a time limit: one whose streaming thread is held inside an element
// does not hold its owner beyond the limit; it is stopped and let go on a thread of its own
// once it is free, and what frees it once it is slow lets it stop within the limit.
#include <gstHandles.h>

#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {
using namespace std::chrono_literals;
constexpr auto kLimit = 400ms;

// fakesrc ! identity ! fakesink, whose streaming thread waits inside identity until freed.
class THeldPipeline {
public:
    THeldPipeline() {
        mPipeline.reset(gst_parse_launch("fakesrc is-live=true ! identity name=held ! fakesink", nullptr));
        g_object_weak_ref(G_OBJECT(mPipeline.get()), &THeldPipeline::onGone, &mGone);
        g_autoptr(GstElement) held = gst_bin_get_by_name(GST_BIN(mPipeline.get()), "held");
        g_autoptr(GstPad) pad = gst_element_get_static_pad(held, "src");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &THeldPipeline::onBuffer, this, nullptr);
    }
    // Plays until the streaming thread is held.
    bool start() {
        gst_element_set_state(mPipeline.get(), GST_STATE_PLAYING);
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, 10s, [this] { return mHeld; });
    }
    void free() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mFree = true;
        }
        mChanged.notify_all();
    }
    bool waitGone() const {
        QElapsedTimer clock;
        clock.start();
        while (!mGone && clock.elapsed() < 10000)
            QThread::msleep(10);
        return mGone;
    }
    TGstPipeline& pipeline() { return mPipeline; }
    bool gone() const { return mGone; }

private:
    static void onGone(gpointer gone, GObject*) { static_cast<std::atomic<bool>*>(gone)->store(true); }
    static GstPadProbeReturn onBuffer(GstPad*, GstPadProbeInfo*, gpointer self) {
        auto* held = static_cast<THeldPipeline*>(self);
        std::unique_lock<std::mutex> lock(held->mMutex);
        held->mHeld = true;
        held->mChanged.notify_all();
        held->mChanged.wait(lock, [held] { return held->mFree; });
        return GST_PAD_PROBE_OK;
    }

    TGstPipeline mPipeline;
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mHeld = false;
    bool mFree = false;
    std::atomic<bool> mGone{false};
};

THeldPipeline* slowOne = nullptr;
} // namespace

class TestBoundedStop : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { gst_init(nullptr, nullptr); }
    void heldPipelineIsLeftToStop();
    void freedWhenSlowStopsInTime();
    void freePipelineStopsAtOnce();
};

void TestBoundedStop::heldPipelineIsLeftToStop() {
    THeldPipeline held;
    QVERIFY(held.start());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!held.pipeline().release(kLimit));
    QVERIFY(clock.elapsed() < 2000);
    QVERIFY(!held.pipeline());
    QVERIFY(!held.gone());
    held.free();
    QVERIFY(held.waitGone());
}

void TestBoundedStop::freedWhenSlowStopsInTime() {
    THeldPipeline held;
    QVERIFY(held.start());
    slowOne = &held;
    QVERIFY(held.pipeline().release(kLimit, [](GstElement*) { slowOne->free(); }));
    QVERIFY(held.waitGone());
}

void TestBoundedStop::freePipelineStopsAtOnce() {
    THeldPipeline held;
    held.free();
    QVERIFY(held.start());
    QVERIFY(setStateWithin(held.pipeline().get(), GST_STATE_PAUSED, kLimit));
    QVERIFY(held.pipeline().release(kLimit));
    QVERIFY(held.waitGone());
}

QTEST_GUILESS_MAIN(TestBoundedStop)
#include "tst_boundedStop.moc"

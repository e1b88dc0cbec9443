#include "TGstCamera.h"

#include "gstSupport.h"
#include "jitterWake.h"

#include <gst/base/gstbaseparse.h>
#include <gst/video/videooverlay.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kBusPollMs = 200;
// Jitter buffer of network streams: short, since the picture watches a live scene.
constexpr unsigned kRtspLatencyMs = 200;
constexpr unsigned kSyncedQueueMarginMs = 200;

// Empty when a local video file can be played, else why not.
std::string fileProblem(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (access(path.c_str(), R_OK) != 0) return std::strerror(errno);
    return std::string();
}

bool hasProperty(gpointer object, const char* name) {
    return g_object_class_find_property(G_OBJECT_GET_CLASS(object), name) != nullptr;
}

std::string errorText(GstMessage* message) {
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    std::string text = error ? error->message : "unknown error";
    if (debug) text += std::string(" (") + debug + ")";
    return text;
}

GstCaps* padCaps(GstPad* pad) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    return caps ? caps : gst_pad_query_caps(pad, nullptr);
}

std::string capsName(GstCaps* caps) {
    return caps && gst_caps_get_size(caps) > 0 ? gst_structure_get_name(gst_caps_get_structure(caps, 0)) : "";
}

// The limit of a pipeline's state change as log lines give it.
std::string limitText() {
    char text[16];
    std::snprintf(text, sizeof(text), "%.1f s", kStateChangeLimit.count() / 1000.0);
    return text;
}

// Audio, subtitles and the like: not decoded, dropped as they come.
bool isOtherStream(GstCaps* caps) {
    const std::string name = capsName(caps);
    if (name == "application/x-rtp") {
        const gchar* media = gst_structure_get_string(gst_caps_get_structure(caps, 0), "media");
        return media && std::string(media) != "video";
    }
    return name.rfind("audio/", 0) == 0 || name.rfind("text/", 0) == 0 || name.rfind("subpicture/", 0) == 0;
}
} // namespace

TGstCamera::TGstCamera(int index) : mIndex(index) {}

TGstCamera::~TGstCamera() {
    close();
}

bool TGstCamera::open(const TStreamSource& source, intptr_t windowHandle) {
    ensureGstInit();
    std::lock_guard<std::mutex> lock(mLifecycleMutex);
    closeLocked();
    mSource = source;
    mWindowHandle = windowHandle;
    mLost = false;
    {
        std::lock_guard<std::mutex> wake(mWakeMutex);
        mStop = false;
        mAttempt = TAttempt::pending;
    }
    mKeeper = std::thread(&TGstCamera::keep, this);
    std::unique_lock<std::mutex> wake(mWakeMutex);
    // The attempt is bounded by kOpenTimeoutMs; the margin covers starting and stopping.
    mWake.wait_for(wake, std::chrono::milliseconds(kOpenTimeoutMs) + 2 * kStateChangeLimit,
                   [this] { return mAttempt != TAttempt::pending || mClosers > 0; });
    return mAttempt == TAttempt::played;
}

// Tells an open() still waiting for its first attempt to give way before queueing for the lock.
bool TGstCamera::close() {
    {
        std::lock_guard<std::mutex> wake(mWakeMutex);
        ++mClosers;
    }
    mWake.notify_all();
    std::lock_guard<std::mutex> lock(mLifecycleMutex);
    {
        std::lock_guard<std::mutex> wake(mWakeMutex);
        --mClosers;
    }
    return closeLocked();
}

bool TGstCamera::closeLocked() {
    if (!mKeeper.joinable()) return false;
    {
        std::lock_guard<std::mutex> wake(mWakeMutex);
        mStop = true;
        if (mBus)
            gst_bus_post(mBus.get(),
                         gst_message_new_application(nullptr, gst_structure_new_empty("stop-watch")));
    }
    mWake.notify_all();
    mKeeper.join();
    // A quitting host keeps whole clips.
    mClips.finishAll();
    zkv::outPutDebugString(cameraName(mIndex) + " closed");
    return true;
}

// The keeper thread: plays, and after every loss waits and plays again, until close().
void TGstCamera::keep() {
    TRetryDelay delay(std::chrono::seconds(1), std::chrono::seconds(10));
    while (!stopping()) {
        mClips.beginStream();
        std::string reason;
        if (startPipeline(reason)) {
            noteBack();
            delay.reset();
            mPlaying = true;
            reportFirstAttempt(true);
            reason = watchBus();
            mPlaying = false;
            teardown();
            if (stopping()) break;
            noteLost("stopped playing", reason);
        } else {
            teardown();
            if (stopping()) break;
            noteLost("cannot play", reason);
            reportFirstAttempt(false);
        }
        waitBeforeRetry(delay.next());
    }
    reportFirstAttempt(false);
}

void TGstCamera::reportFirstAttempt(bool played) {
    {
        std::lock_guard<std::mutex> wake(mWakeMutex);
        if (mAttempt != TAttempt::pending) return;
        mAttempt = played ? TAttempt::played : TAttempt::failed;
    }
    mWake.notify_all();
}

void TGstCamera::waitBeforeRetry(std::chrono::milliseconds pause) {
    std::unique_lock<std::mutex> wake(mWakeMutex);
    mWake.wait_for(wake, pause, [this] { return stopping(); });
}

// One line when a camera goes, not one per attempt.
void TGstCamera::noteLost(const std::string& what, const std::string& reason) {
    if (mLost) return;
    mLost = true;
    mLostSince = std::chrono::steady_clock::now();
    logFailure(cameraName(mIndex) + " " + what + " " + mSource.description + ": " + reason +
               "; trying again until it is back");
}

void TGstCamera::noteBack() {
    if (!mLost) {
        zkv::outPutDebugString(scrub(cameraName(mIndex) + " playing " + mSource.description));
        return;
    }
    mLost = false;
    const double gone = std::chrono::duration<double>(std::chrono::steady_clock::now() - mLostSince).count();
    char seconds[32];
    std::snprintf(seconds, sizeof(seconds), "%.1f", gone);
    zkv::APPshowMessage(
        scrub(cameraName(mIndex) + " playing again after " + seconds + " s: " + mSource.description),
        zkv::LK_NOTICE);
}

bool TGstCamera::startPipeline(std::string& reason) {
    if (!mSource.localFile.empty()) {
        reason = fileProblem(mSource.localFile);
        if (!reason.empty()) return false;
    }
    if (!build(reason)) return false;
    {
        std::lock_guard<std::mutex> wake(mWakeMutex);
        mBus.reset(gst_element_get_bus(mPipeline.get()));
        if (stopping()) return false;
    }
    mFrames.clear();
    if (!setStateWithin(mPipeline.get(), GST_STATE_PLAYING, kStateChangeLimit)) {
        reason = "the pipeline did not start within " + limitText();
        return false;
    }
    return waitUntilPlaying(reason);
}

GstElement* TGstCamera::addElement(const char* factory, std::string& reason) {
    GstElement* element = gst_element_factory_make(factory, nullptr);
    if (!element) {
        reason = std::string("GStreamer element ") + factory + " is not installed";
        return nullptr;
    }
    gst_bin_add(GST_BIN(mPipeline.get()), element);
    return element;
}

template <class Use> bool TGstCamera::reach(gpointer link, Use&& use) {
    TLink& shared = **static_cast<std::shared_ptr<TLink>*>(link);
    std::shared_lock<std::shared_mutex> lock(shared.mutex);
    if (!shared.camera) return false;
    use(*shared.camera);
    return true;
}

gpointer TGstCamera::newLinkData() const {
    return new std::shared_ptr<TLink>(mLink);
}

gpointer TGstCamera::copyLinkData(gpointer link) {
    return new std::shared_ptr<TLink>(*static_cast<std::shared_ptr<TLink>*>(link));
}

void TGstCamera::dropLinkData(gpointer data) {
    delete static_cast<std::shared_ptr<TLink>*>(data);
}

// Waits for callbacks that are running; none runs after.
void TGstCamera::cutLink() {
    if (!mLink) return;
    {
        std::unique_lock<std::shared_mutex> cut(mLink->mutex);
        mLink->camera = nullptr;
    }
    mLink.reset();
}

// uridecodebin ! [tee !] frame branch [+ render branch]
bool TGstCamera::build(std::string& reason) {
    mPipeline.reset(gst_pipeline_new(nullptr));
    mLink = std::make_shared<TLink>(this);
    GstElement* decoder = addElement("uridecodebin", reason);
    if (!decoder) return false;
    g_object_set(decoder, "uri", mSource.uri.c_str(), nullptr);
    const auto connect = [this, decoder](const char* signal, GCallback callback) {
        g_signal_connect_data(
            decoder, signal, callback, newLinkData(), [](gpointer data, GClosure*) { dropLinkData(data); },
            GConnectFlags(0));
    };
    g_signal_connect(decoder, "autoplug-continue", G_CALLBACK(onAutoplugContinue), nullptr);
    connect("pad-added", G_CALLBACK(onPadAdded));
    connect("source-setup", G_CALLBACK(onSourceSetup));
    connect("deep-element-added", G_CALLBACK(onDeepElementAdded));

    GstElement* frames = addFrameBranch(reason);
    if (!frames) return false;
    const std::string sinkFactory = mWindowHandle ? overlaySinkFactory() : std::string();
    if (sinkFactory.empty()) {
        mBranchHead = frames;
        return true;
    }
    GstElement* render = addRenderBranch(sinkFactory, reason);
    GstElement* tee = render ? addElement("tee", reason) : nullptr;
    if (!tee) return false;
    mBranchHead = tee;
    return gst_element_link(tee, frames) && gst_element_link(tee, render);
}

// The queue in front of a clock-synced sink. A synced sink holds a live stream's frames for the
// jitter buffer's latency; sized in frames, its queue would fill and hold the tee, and with it
// the frames for detection, back by as long.
void TGstCamera::sizeSyncedQueue(GstElement* queue, unsigned frames) const {
    if (mSource.live)
        g_object_set(queue, "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time",
                     guint64(kRtspLatencyMs + kSyncedQueueMarginMs) * GST_MSECOND, nullptr);
    else
        g_object_set(queue, "max-size-buffers", frames, nullptr);
}

// queue ! videoconvert ! appsink: frames stay in the decoder's format (videoconvert only acts
// on formats the frame store cannot take); only the newest is kept, each handed to onSample.
// Synced, the sink hands frames over at their time (a file's own pace, a pane's smoothness);
// else as soon as they are decoded.
GstElement* TGstCamera::addNewestFrameSink(GstFlowReturn (*onSample)(GstAppSink*, gpointer), const char* what,
                                           bool sync, std::string& reason) {
    GstElement* queue = addElement("queue", reason);
    GstElement* convert = queue ? addElement("videoconvert", reason) : nullptr;
    GstElement* sink = convert ? addElement("appsink", reason) : nullptr;
    if (!sink) return nullptr;
    // Every decoded frame held here is one more buffer in the decoder's pool.
    if (sync)
        sizeSyncedQueue(queue, 1u);
    else
        g_object_set(queue, "max-size-buffers", 1u, nullptr);
    g_autoptr(GstCaps) formats = gst_caps_from_string(kFrameFormats);
    g_object_set(sink, "caps", formats, "max-buffers", 1u, "drop", TRUE, "sync", gboolean(sync),
                 "enable-last-sample", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, newLinkData(), &TGstCamera::dropLinkData);
    if (!gst_element_link_many(queue, convert, sink, nullptr)) {
        reason = std::string("the ") + what + " branch cannot be linked";
        return nullptr;
    }
    return queue;
}

// Readers convert what they take. A live frame goes to detection as soon as it is decoded.
GstElement* TGstCamera::addFrameBranch(std::string& reason) {
    return addNewestFrameSink(&TGstCamera::onNewSample, "frame", !mSource.live, reason);
}

// queue ! videoconvert ! X sink drawing into the caller's window, which the X server scales.
// The picture fills the whole window, like the detection boxes drawn over it, so the aspect
// is not kept. A sink that cannot scale gets the picture from the pane renderer instead.
GstElement* TGstCamera::addRenderBranch(const std::string& sinkFactory, std::string& reason) {
    if (sinkFactory == "ximagesink") return addPaneBranch(reason);
    GstElement* queue = addElement("queue", reason);
    GstElement* convert = queue ? addElement("videoconvert", reason) : nullptr;
    GstElement* sink = convert ? addElement(sinkFactory.c_str(), reason) : nullptr;
    if (!sink) return nullptr;
    sizeSyncedQueue(queue, 2u);
    if (hasProperty(sink, "force-aspect-ratio")) g_object_set(sink, "force-aspect-ratio", FALSE, nullptr);
    gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), static_cast<guintptr>(mWindowHandle));
    if (!gst_element_link_many(queue, convert, sink, nullptr)) {
        reason = "the render branch cannot be linked";
        return nullptr;
    }
    return queue;
}

// Each frame goes in the decoder's format to the pane renderer, which scales it to the window
// before converting it.
GstElement* TGstCamera::addPaneBranch(std::string& reason) {
    if (!mPane.open(mWindowHandle, reason)) return nullptr;
    GstElement* queue = addNewestFrameSink(&TGstCamera::onPaneSample, "render", true, reason);
    if (!queue) return nullptr;
    mWindow.open(mWindowHandle);
    followWindowSize();
    return queue;
}

// Re-sizes the drawn picture when the window's size changed.
void TGstCamera::followWindowSize() {
    int width = 0;
    int height = 0;
    if (mPane.isOpen() && mWindow.query(width, height)) mPane.resize(width, height);
}

bool TGstCamera::waitUntilPlaying(std::string& reason) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(kOpenTimeoutMs);
    const auto types = static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS |
                                                   GST_MESSAGE_STATE_CHANGED | GST_MESSAGE_APPLICATION);
    bool playing = false;
    reason.clear();
    while (!playing && reason.empty() && !stopping()) {
        const auto left = duration_cast<nanoseconds>(deadline - steady_clock::now()).count();
        if (left <= 0) {
            reason = "no picture within " + std::to_string(kOpenTimeoutMs / 1000) + " s";
            break;
        }
        g_autoptr(GstMessage) message =
            gst_bus_timed_pop_filtered(mBus.get(), static_cast<GstClockTime>(left), types);
        if (!message) continue;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            reason = errorText(message);
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
            reason = "the stream ended before its first picture";
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_STATE_CHANGED &&
                   GST_MESSAGE_SRC(message) == GST_OBJECT(mPipeline.get())) {
            GstState state;
            gst_message_parse_state_changed(message, nullptr, &state, nullptr);
            playing = state == GST_STATE_PLAYING;
        }
    }
    return playing && !stopping();
}

// A pipeline that does not stop in time (a source stuck in its own locks) is left to stop on a
// thread of its own, cut off from this camera, and the next attempt builds a new one.
void TGstCamera::teardown() {
    {
        std::lock_guard<std::mutex> wake(mWakeMutex);
        mBus.reset();
    }
    const bool stopped = mPipeline.release(kStateChangeLimit, wakeJitterBuffers);
    cutLink();
    if (!stopped)
        logFailure(cameraName(mIndex) + ": the pipeline of " + mSource.description + " did not stop within " +
                   limitText() + "; it is left to stop by itself");
    mBranchHead = nullptr;
    mPane.close();
    mWindow.close();
    mFrames.clear();
}

// Runs while the camera plays: loops files, and notices errors, ends and stalls of streams
// and files that went away. Returns why play ended, or "" on close().
std::string TGstCamera::watchBus() {
    const auto types =
        static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS | GST_MESSAGE_APPLICATION);
    while (!stopping()) {
        g_autoptr(GstMessage) message =
            gst_bus_timed_pop_filtered(mBus.get(), kBusPollMs * GST_MSECOND, types);
        if (message) {
            const std::string reason = handleBusMessage(message);
            if (!reason.empty()) return reason;
        }
        if (mFrames.sinceLastFrame().count() > kStallLimitMs)
            return "no new picture for " + std::to_string(kStallLimitMs / 1000) + " s";
        if (!mSource.localFile.empty()) {
            const std::string problem = fileProblem(mSource.localFile);
            if (!problem.empty()) return "the video file cannot be read: " + problem;
        }
        followWindowSize();
    }
    return std::string();
}

std::string TGstCamera::handleBusMessage(GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
        return errorText(message);
    case GST_MESSAGE_EOS:
        if (mSource.live) return "the stream ended";
        if (!gst_element_seek_simple(mPipeline.get(), GST_FORMAT_TIME,
                                     static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
                                     0))
            return "the video cannot be restarted from its beginning";
        return std::string();
    default:
        return std::string();
    }
}

void TGstCamera::logFailure(const std::string& text) const {
    zkv::APPshowMessage(scrub(text), zkv::LK_FAILURE);
}

std::string TGstCamera::scrub(std::string text) const {
    replaceAll(text, mSource.uri, mSource.description);
    for (const std::string& secret : mSource.secrets)
        replaceAll(text, secret, "***");
    return text;
}

gboolean TGstCamera::onAutoplugContinue(GstElement*, GstPad*, GstCaps* caps, gpointer) {
    return !isOtherStream(caps);
}

// Decoded video goes to the branches; every other stream into a fakesink, so that no
// unlinked pad stops the source.
void TGstCamera::onPadAdded(GstElement* decoder, GstPad* pad, gpointer link) {
    reach(link, [decoder, pad](TGstCamera& camera) {
        g_autoptr(GstCaps) caps = padCaps(pad);
        const std::string name = capsName(caps);
        g_autoptr(GstPad) sinkPad = nullptr;
        if (name == "video/x-raw") {
            sinkPad = gst_element_get_static_pad(camera.mBranchHead, "sink");
            if (gst_pad_is_linked(sinkPad)) g_clear_object(&sinkPad);
        } else if (name.rfind("video/", 0) == 0) {
            camera.logFailure(cameraName(camera.mIndex) + ": no decoder installed for " + name);
        }
        g_autoptr(GstObject) pipeline = gst_object_get_parent(GST_OBJECT(decoder));
        if (!sinkPad && pipeline) {
            GstElement* sink = gst_element_factory_make("fakesink", nullptr);
            g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
            gst_bin_add(GST_BIN(pipeline), sink);
            gst_element_sync_state_with_parent(sink);
            sinkPad = gst_element_get_static_pad(sink, "sink");
        }
        if (!sinkPad || GST_PAD_LINK_FAILED(gst_pad_link(pad, sinkPad)))
            zkv::outPutDebugString(cameraName(camera.mIndex) + " cannot link a stream of type ", name);
    });
}

void TGstCamera::onSourceSetup(GstElement*, GstElement* source, gpointer link) {
    reach(link, [source](TGstCamera& camera) {
        if (camera.mSource.rtspProtocols && hasProperty(source, "protocols"))
            g_object_set(source, "protocols", camera.mSource.rtspProtocols, nullptr);
        if (camera.mSource.live && hasProperty(source, "latency"))
            g_object_set(source, "latency", kRtspLatencyMs, nullptr);
    });
}

// One decoding thread per stream costs less processor time in total than libav's own
// threading; four streams already keep both cores busy. The parser before the decoder gives
// the clips their compressed stream, behind a gate that closes with the link.
void TGstCamera::onDeepElementAdded(GstBin*, GstBin*, GstElement* element, gpointer link) {
    if (GST_IS_VIDEO_DECODER(element) && hasProperty(element, "max-threads"))
        g_object_set(element, "max-threads", 1, nullptr);
    reach(link, [element, link](TGstCamera& camera) {
        addGate(element, link);
        camera.mClips.watchIfParser(element);
    });
}

// Probes run in the order they were added: the gate comes before the clips' own.
void TGstCamera::addGate(GstElement* parser, gpointer link) {
    if (!GST_IS_BASE_PARSE(parser)) return;
    g_autoptr(GstPad) pad = gst_element_get_static_pad(parser, "src");
    if (pad)
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM, &TGstCamera::onGate, copyLinkData(link),
                          &TGstCamera::dropLinkData);
}

GstPadProbeReturn TGstCamera::onGate(GstPad*, GstPadProbeInfo*, gpointer link) {
    return reach(link, [](TGstCamera&) {}) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

GstFlowReturn TGstCamera::onPaneSample(GstAppSink* sink, gpointer link) {
    g_autoptr(GstSample) sample = gst_app_sink_pull_sample(sink);
    if (sample) reach(link, [&](TGstCamera& camera) { camera.mPane.draw(sample); });
    return GST_FLOW_OK;
}

// Streaming thread: only a reference to the buffer is kept here.
GstFlowReturn TGstCamera::onNewSample(GstAppSink* sink, gpointer link) {
    g_autoptr(GstSample) sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (auto frame = TFrame::fromSample(sample, now.tv_sec * 1000000000LL + now.tv_nsec))
        reach(link, [&](TGstCamera& camera) { camera.mFrames.publish(std::move(frame)); });
    return GST_FLOW_OK;
}

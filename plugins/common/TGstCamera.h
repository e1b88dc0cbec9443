#pragma once
// One camera slot of a plug-in: a GStreamer pipeline that decodes a file or network stream in
// real time, optionally draws it into a native window, and keeps the newest frame as BGR for
// GetImage. Between open and close a keeper thread holds the stream up: whatever ends a play
// (refused, error, end of a stream, stall, a vanished file), it builds the pipeline again
// after a growing pause. Safe to call from several threads at once.

#include "TClipRecorder.h"
#include "TFrameStore.h"
#include "TPaneRenderer.h"
#include "TRetryDelay.h"
#include "TWindowSize.h"
#include "gstHandles.h"

#include <gst/gst.h>
#include <gst/app/gstappsink.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

struct TStreamSource {
    std::string uri;                  // what the pipeline opens
    std::string description;          // what log lines show instead of uri
    std::vector<std::string> secrets; // texts that never reach a log line
    bool live = false;                // network stream: its end ends play; a file loops
    unsigned rtspProtocols = 0;       // GstRTSPLowerTrans flags; 0 keeps rtspsrc's default
    std::string localFile;            // a file that must exist to play (empty: a stream)
};

class TGstCamera {
public:
    explicit TGstCamera(int index);
    ~TGstCamera();
    TGstCamera(const TGstCamera&) = delete;
    TGstCamera& operator=(const TGstCamera&) = delete;

    // Replaces any running play and keeps the new one up until close(). True when the first
    // attempt plays; otherwise the keeper goes on trying. A close() from another thread ends
    // the wait for the first attempt at once. windowHandle 0: no rendering.
    bool open(const TStreamSource& source, intptr_t windowHandle);
    // True when a play was kept (playing or waiting to try again) and is now ended.
    bool close();
    bool isPlaying() const { return mPlaying.load(); }
    bool takeFrame(zkv::TZKVImage* image) { return isPlaying() && mFrames.take(image); }
    // Waits up to timeout for a frame the calling thread has not taken yet.
    bool waitFrame(std::chrono::milliseconds timeout) { return mFrames.waitNew(timeout) && isPlaying(); }
    TClipRecorder& clips() { return mClips; }

    // One attempt gives up after this long; a playing stream without a new frame for
    // kStallLimitMs counts as lost.
    static constexpr int kOpenTimeoutMs = 5000;
    static constexpr int kStallLimitMs = 4000;

private:
    enum class TAttempt { pending, played, failed };

    // What the callbacks of one pipeline reach the camera through. Cut when the keeper lets
    // go of the pipeline, so that one left to stop by itself never touches the camera again;
    // each callback holds it shared while it runs.
    struct TLink {
        explicit TLink(TGstCamera* owner) : camera(owner) {}
        std::shared_mutex mutex;
        TGstCamera* camera; // null once cut
    };
    // Runs use(camera) unless the link (a callback's user data) was cut; false then.
    template <class Use> static bool reach(gpointer link, Use&& use);
    // User data for one callback of the pipeline being built (or of the pipeline of link),
    // with its destroy notify.
    gpointer newLinkData() const;
    static gpointer copyLinkData(gpointer link);
    static void dropLinkData(gpointer data);
    void cutLink();

    bool closeLocked();
    void keep();
    bool startPipeline(std::string& reason);
    std::string watchBus();
    void waitBeforeRetry(std::chrono::milliseconds pause);
    bool stopping() const { return mStop.load(); }
    void reportFirstAttempt(bool played);
    void noteLost(const std::string& what, const std::string& reason);
    void noteBack();

    bool build(std::string& reason);
    void sizeSyncedQueue(GstElement* queue, unsigned frames) const;
    GstElement* addNewestFrameSink(GstFlowReturn (*onSample)(GstAppSink*, gpointer), const char* what,
                                   bool sync, std::string& reason);
    GstElement* addFrameBranch(std::string& reason);
    GstElement* addRenderBranch(const std::string& sinkFactory, std::string& reason);
    GstElement* addPaneBranch(std::string& reason);
    GstElement* addElement(const char* factory, std::string& reason);
    bool waitUntilPlaying(std::string& reason);
    void followWindowSize();
    void teardown();
    static void addGate(GstElement* parser, gpointer link);
    std::string handleBusMessage(GstMessage* message);
    void logFailure(const std::string& text) const;
    std::string scrub(std::string text) const;

    // GStreamer's callbacks; link is the user data from newLinkData().
    // Called on the streaming thread that found a new stream in the source.
    static gboolean onAutoplugContinue(GstElement* decoder, GstPad* pad, GstCaps* caps, gpointer);
    // Called on the streaming thread that decoded a new stream.
    static void onPadAdded(GstElement* decoder, GstPad* pad, gpointer link);
    // Called on the thread that starts the pipeline.
    static void onSourceSetup(GstElement* decoder, GstElement* source, gpointer link);
    // Called on the thread that starts the pipeline (the source) or a streaming thread
    // (parsers, decoders).
    static void onDeepElementAdded(GstBin* bin, GstBin* subBin, GstElement* element, gpointer link);
    // Called on the frame branch's streaming thread, once per decoded frame.
    static GstFlowReturn onNewSample(GstAppSink* sink, gpointer link);
    // Called on the pane branch's streaming thread, once per decoded frame.
    static GstFlowReturn onPaneSample(GstAppSink* sink, gpointer link);
    // Called on a parser's streaming thread for what it passes on; drops it once cut.
    static GstPadProbeReturn onGate(GstPad* pad, GstPadProbeInfo* info, gpointer link);

    const int mIndex;
    std::mutex mLifecycleMutex; // open and close
    // Set by open before the keeper starts; read-only while it runs.
    TStreamSource mSource;
    intptr_t mWindowHandle = 0;
    std::thread mKeeper;
    std::atomic<bool> mStop{false};
    std::mutex mWakeMutex; // guards mBus, mAttempt, mClosers and the keeper's pauses
    std::condition_variable mWake;
    TGstPtr<GstBus> mBus; // of the pipeline being watched, to wake the watch on close
    TAttempt mAttempt = TAttempt::pending;
    int mClosers = 0; // close() calls waiting for the lifecycle lock
    // Owned by the keeper thread.
    TGstPipeline mPipeline;
    std::shared_ptr<TLink> mLink;      // of mPipeline
    GstElement* mBranchHead = nullptr; // where the decoded video pad links
    TPaneRenderer mPane;               // draws for sinks that cannot scale
    TWindowSize mWindow;
    bool mLost = false;
    std::chrono::steady_clock::time_point mLostSince;
    std::atomic<bool> mPlaying{false};
    TFrameStore mFrames;
    TClipRecorder mClips{mIndex};
};

// The plug-in's camera slots 0-3, alive for the whole process; null for other indices.
// GetImage and GetCameraStatus follow cameraSlot, the stream detection sees.
TGstCamera* cameraSlot(int index);
// A second stream per camera that only draws into the window, when the window shows
// another stream than detection reads; closed with the camera.
TGstCamera* paneSlot(int index);
// Clips come from the main stream: the pane's when the pane plays it and detection the
// small one, else the detection stream's.
void setClipsFromPane(int index, bool fromPane);
TGstCamera* clipSlot(int index);

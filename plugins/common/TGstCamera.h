#pragma once
// One camera slot of a plug-in: a GStreamer pipeline that decodes a file or network stream in
// real time, optionally draws it into a native window, and keeps the newest frame as BGR for
// GetImage. Safe to call from several threads at once.

#include "TFrameStore.h"
#include "TWindowSize.h"

#include <gst/gst.h>
#include <gst/app/gstappsink.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct TStreamSource {
    std::string uri;                  // what the pipeline opens
    std::string description;          // what log lines show instead of uri
    std::vector<std::string> secrets; // texts that never reach a log line
    bool live = false;                // network stream: its end ends play; a file loops
    unsigned rtspProtocols = 0;       // GstRTSPLowerTrans flags; 0 keeps rtspsrc's default
};

class TGstCamera {
public:
    explicit TGstCamera(int index);
    ~TGstCamera();
    TGstCamera(const TGstCamera&) = delete;
    TGstCamera& operator=(const TGstCamera&) = delete;

    // Replaces any running play; true once the pipeline plays. windowHandle 0: no rendering.
    bool open(const TStreamSource& source, intptr_t windowHandle);
    // True when a pipeline was running and is now freed.
    bool close();
    bool isPlaying() const { return mPlaying.load(); }
    bool takeFrame(zkv::TZKVImage* image) { return isPlaying() && mFrames.take(image); }

    // Opening gives up after this long; a playing stream without a new frame for
    // stallLimitMs counts as dropped.
    static constexpr int openTimeoutMs = 5000;
    static constexpr int stallLimitMs = 5000;

private:
    bool closeLocked();
    bool build(intptr_t windowHandle, std::string& reason);
    GstElement* addFrameBranch(std::string& reason);
    GstElement* addRenderBranch(const std::string& sinkFactory, intptr_t windowHandle, std::string& reason);
    GstElement* addElement(const char* factory, std::string& reason);
    bool waitUntilPlaying(std::string& reason);
    void followWindowSize();
    void teardown();
    void watchBus();
    void handleBusMessage(GstMessage* message);
    void stopPlay(const std::string& reason);
    void logFailure(const std::string& text) const;
    std::string scrub(std::string text) const;

    static gboolean onAutoplugContinue(GstElement* decoder, GstPad* pad, GstCaps* caps, gpointer self);
    static void onPadAdded(GstElement* decoder, GstPad* pad, gpointer self);
    static void onSourceSetup(GstElement* decoder, GstElement* source, gpointer self);
    static void onDeepElementAdded(GstBin* bin, GstBin* subBin, GstElement* element, gpointer self);
    static GstFlowReturn onNewSample(GstAppSink* sink, gpointer self);

    const int mIndex;
    std::mutex mLifecycleMutex; // open and close
    TStreamSource mSource;
    GstElement* mPipeline = nullptr;
    GstElement* mBranchHead = nullptr; // where the decoded video pad links
    GstElement* mScaleCaps = nullptr;  // picture size for sinks that cannot scale
    TWindowSize mWindow;
    int mRenderWidth = 0;
    int mRenderHeight = 0;
    std::thread mBusThread;
    std::atomic<bool> mStopWatch{false};
    std::atomic<bool> mPlaying{false};
    TFrameStore mFrames;
};

// The plug-in's camera slots 0-3, alive for the whole process; null for other indices.
TGstCamera* cameraSlot(int index);

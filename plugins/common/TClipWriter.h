#pragma once
// Writes one event clip: the compressed buffers it is given, re-stamped to start at 0, through
// appsrc ! h264parse/h265parse ! mp4mux ! filesink into "<path>.part", renamed to path once
// closed. mp4mux writes fragments every second, so a killed process leaves a part file that
// plays up to its last fragment. The pipeline has its own streaming thread: push never waits
// for the disk; a writer that falls behind or fails is dropped.

#include "TClipRing.h"

#include <cameraClipApi.h>

#include <gst/app/gstappsrc.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

class TClipWriter {
public:
    // Buffers waiting for the disk beyond this drop the clip (about 16 s at 4 Mbit/s).
    static constexpr guint64 kMaxQueuedBytes = 8u << 20;
    static constexpr int kFragmentMs = 1000;
    static constexpr int kFinishTimeoutMs = 10000;

    // A writer to path for a stream of caps, or null with reason.
    static std::unique_ptr<TClipWriter> open(const std::string& path, GstCaps* caps,
                                             const std::string& camera, std::string& reason);
    ~TClipWriter();
    TClipWriter(const TClipWriter&) = delete;
    TClipWriter& operator=(const TClipWriter&) = delete;

    // Hands a buffer over; false (with reason) when the clip can no longer be written.
    bool push(const TClipItem& item, std::string& reason);
    // Ends the clip on a thread of its own: the file is closed and renamed, or removed.
    void finish();
    // Stops at once and removes the part file.
    void drop();
    // True once finish or drop has nothing left to do.
    bool done() const { return mDone.load(); }
    const std::string& path() const { return mPath; }

private:
    TClipWriter(std::string path, std::string camera) : mPath(std::move(path)), mCamera(std::move(camera)) {}
    bool build(GstCaps* caps, std::string& reason);
    GstBuffer* restamped(const TClipItem& item);
    std::string busError();
    void close();
    double seconds() const;

    const std::string mPath;
    const std::string mCamera;
    TGstPipeline mPipeline;
    GstAppSrc* mSource = nullptr; // owned by the pipeline
    bool mStarted = false;        // the first key frame went in
    gint64 mShift = 0;            // added to input times
    GstClockTime mLastIn = GST_CLOCK_TIME_NONE;
    GstClockTime mNextOut = 0; // where a discontinuity continues
    GstClockTime mEndOut = 0;
    std::thread mFinisher;
    std::atomic<bool> mDone{false};
};

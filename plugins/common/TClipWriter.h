#pragma once
// Writes one event clip: the compressed buffers it reads from the camera's ring, re-stamped to
// start at 0, through appsrc ! h264parse/h265parse ! mp4mux ! filesink into "<path>.part",
// renamed to path once closed. mp4mux writes fragments every second, so a killed process
// leaves a part file that plays up to its last fragment. The pipeline has its own streaming
// thread: the writer hands on what the ring holds while its queue has room, so a long pre-roll
// goes to the disk at the pace the disk takes it, and never waits for the disk itself.
//
// Its owner serialises the calls and holds what the writer has yet to read in the ring;
// close() alone (which waits for the pipeline) runs without the owner's lock.

#include "TClipRing.h"

#include <cameraClipApi.h>

#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <string>

class TClipWriter {
public:
    // Once it has caught up with the stream, a clip whose writer falls this far behind again
    // is dropped: the disk does not keep up (about 16 s at 4 Mbit/s).
    static constexpr size_t kMaxQueuedBytes = 8u << 20;
    // What waits in the writer's own queue at most; the rest waits in the ring.
    static constexpr guint64 kQueueBytes = 2u << 20;
    static constexpr int kFragmentMs = 1000;
    // A closing clip that makes no progress for this long is lost.
    static constexpr int kFinishTimeoutMs = 10000;

    // A writer to path for a stream of caps, reading the ring from number `from`; wake is
    // notified when its queue runs low. Null, with reason, when it cannot write.
    static std::unique_ptr<TClipWriter> open(const std::string& path, GstCaps* caps,
                                             const std::string& camera, uint64_t from,
                                             std::condition_variable& wake, std::string& reason);
    ~TClipWriter();
    TClipWriter(const TClipWriter&) = delete;
    TClipWriter& operator=(const TClipWriter&) = delete;

    // Hands on what ring holds while the queue has room; false, with reason, when the clip
    // can no longer be written.
    bool feed(const TClipRing& ring, std::string& reason);
    // The clip ends before ring number end: what came before it is still written.
    void finish(uint64_t end);
    // For a finishing clip: feeds, ends the file once all is in, and notes how it went.
    void advance(const TClipRing& ring);
    // The clip is given up (its part file is removed), or cut short by a stop (its part file
    // stays for the next start); nothing more is written.
    void drop();
    void stop();
    // Nothing more to write: close() may run.
    bool settled() const { return mOutcome != TOutcome::open; }
    // Behind the ring's end: reads more when the queue runs low.
    bool behind(const TClipRing& ring) const { return needsRing() && mNext < std::min(ring.end(), mEnd); }
    // The oldest ring number the writer still needs, or TClipRing::kNone.
    uint64_t position() const { return needsRing() ? mNext : TClipRing::kNone; }
    // Stops the pipeline and leaves the file as the outcome says, with its log line.
    void close();
    const std::string& path() const { return mPath; }

private:
    enum class TOutcome { open, written, lost, dropped, stopped };

    TClipWriter(std::string path, std::string camera, uint64_t from)
        : mPath(std::move(path)), mCamera(std::move(camera)), mNext(from) {}
    bool build(GstCaps* caps, std::condition_variable& wake, std::string& reason);
    bool needsRing() const { return mOutcome == TOutcome::open && !mEosSent; }
    bool push(const TClipItem& item, std::string& reason);
    void endOfInput();
    void lose(const std::string& problem);
    GstBuffer* restamped(const TClipItem& item);
    GstMessage* popMessage(GstMessageType types);
    double seconds() const;

    const std::string mPath;
    const std::string mCamera;
    TGstPipeline mPipeline;
    GstAppSrc* mSource = nullptr; // owned by the pipeline
    uint64_t mNext;               // ring number of the next item to read
    uint64_t mEnd = TClipRing::kNone;
    bool mCaughtUp = false; // reached the ring's end once
    bool mEosSent = false;
    std::chrono::steady_clock::time_point mProgress; // of a finishing clip
    TOutcome mOutcome = TOutcome::open;
    std::string mProblem;
    bool mStarted = false; // the first key frame went in
    gint64 mShift = 0;     // added to input times
    GstClockTime mLastIn = GST_CLOCK_TIME_NONE;
    GstClockTime mNextOut = 0; // where a discontinuity continues
    GstClockTime mEndOut = 0;
};

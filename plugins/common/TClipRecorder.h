#pragma once
// Event clips of one camera: watches the parser of its compressed stream (between depay or
// demuxer and decoder, so nothing is decoded for it), keeps the pre-roll in a ring and feeds
// the clip being written from it. The parser's streaming thread only takes references. The
// camera's clip thread, which runs while there is work, hands a writer what it has yet to take
// at the pace the disk takes it, closes clips, and repairs part files a killed run left. The
// control calls come from the host.

#include "TClipRepair.h"
#include "TClipRing.h"
#include "TClipWriter.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TClipRecorder {
public:
    // How long a stop waits for the clips being closed; it cuts short what is left.
    static constexpr int kStopWaitMs = 500;

    explicit TClipRecorder(int index) : mIndex(index) {}
    ~TClipRecorder();
    TClipRecorder(const TClipRecorder&) = delete;
    TClipRecorder& operator=(const TClipRecorder&) = delete;

    // Watches element's stream when it is a video parser.
    void watchIfParser(GstElement* element);
    // The stream jumps within one play (a seek, a file that starts again): times restart.
    void noteRestart();
    // A new play of the stream begins (the first, or one after a loss): what came before it
    // never goes into one clip with what follows. The running clip ends here.
    void beginStream();

    void keepPreroll(int seconds);
    bool start(const std::string& path, int preSeconds);
    bool end();
    // Queues the repair of a part file a killed run left; false when it cannot be queued.
    bool repair(const std::string& partPath, const std::string& clipPath);
    // The stop: ends the running clip and gives the clips being closed kStopWaitMs; then cuts
    // short what is left, clips and repairs, whose part files stay for the next start.
    void finishAll();

private:
    struct TRepairJob {
        std::string part;
        std::string clip;
    };

    static GstPadProbeReturn onProbe(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    void takeCaps(GstCaps* caps);
    void takeBuffer(GstBuffer* buffer);
    void feedLocked();
    void dropLocked(const std::string& reason);
    void endLocked();
    void holdLocked();
    void ensureWorkerLocked();
    bool busyLocked() const { return mWriter || !mClosing.empty() || !mRepairs.empty(); }
    void work();
    std::vector<std::unique_ptr<TClipWriter>> advanceLocked();
    bool takeRepairLocked(TRepairJob& job);
    std::string name() const;

    const int mIndex;
    std::mutex mMutex;
    std::condition_variable mWake;   // the clip thread: more to feed, to close, to repair, a stop
    std::condition_variable mClosed; // clips being closed are done
    TClipRing mRing;
    TGstPtr<GstCaps> mCaps;
    bool mDiscont = true;
    std::unique_ptr<TClipWriter> mWriter;
    std::vector<std::unique_ptr<TClipWriter>> mClosing;
    std::deque<TRepairJob> mRepairs;
    std::thread mWorker;
    bool mWorking = false;
    bool mStopping = false;
    int mDropped = 0;
};

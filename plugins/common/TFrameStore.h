#pragma once
// Newest decoded frame of one camera, handed to each calling thread at most once.
// publish runs on the camera's streaming thread, take on the readers' threads.

#include "TFrame.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

class TFrameStore {
public:
    TFrameStore() = default;
    TFrameStore(const TFrameStore&) = delete;
    TFrameStore& operator=(const TFrameStore&) = delete;

    void publish(std::shared_ptr<const TFrame> frame);
    void clear();
    // Fills image with the newest frame unless this thread already took it. The frame stays
    // alive until the same thread takes another frame from this store.
    bool take(zkv::TZKVImage* image);
    // Waits up to timeout until a frame this thread has not taken yet is there; true then.
    bool waitNew(std::chrono::milliseconds timeout);
    // Time since the last publish (or the last clear).
    std::chrono::milliseconds sinceLastFrame() const;

private:
    struct TSequenced {
        std::shared_ptr<const TFrame> frame;
        uint64_t seq = 0;
    };

    // What each thread took last from each store; holding the frame keeps the pixels lent
    // to the caller valid while it copies them.
    static TSequenced& takenByThisThread(const TFrameStore* store);

    std::mutex mMutex;
    std::condition_variable mPublished;
    TSequenced mLatest;
    // One count for every store, never reset: a thread's record of the last frame it took stays
    // valid across plays, and across a store made where another one was.
    static std::atomic<uint64_t> sNextSeq;
    std::atomic<int64_t> mLastFrameMs{0};
};

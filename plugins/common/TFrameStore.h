#pragma once
// Newest decoded frame of one camera, handed to each calling thread at most once.

#include <zkvFunctions.h>

#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

// One decoded BGR picture; the mapping lives as long as the object.
class TFrame {
public:
    // Null when the sample cannot be mapped as video.
    static std::shared_ptr<const TFrame> fromSample(GstSample* sample);
    ~TFrame();
    TFrame(const TFrame&) = delete;
    TFrame& operator=(const TFrame&) = delete;

    void describe(zkv::TZKVImage* image) const;

private:
    TFrame() = default;
    bool mMapped = false;
    GstVideoFrame mVideo{};
    long long mArrivalNs = 0; // CLOCK_MONOTONIC
};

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
    // Time since the last publish (or the last clear).
    std::chrono::milliseconds sinceLastFrame() const;

private:
    struct TSequenced {
        std::shared_ptr<const TFrame> frame;
        uint64_t seq = 0;
    };

    std::mutex mMutex;
    TSequenced mLatest;
    // Never reset, so a thread's record of the last frame it took stays valid across plays.
    uint64_t mNextSeq = 1;
    std::atomic<int64_t> mLastFrameMs{0};
};

#pragma once
// Person pictures and upload samples are encoded and written here, on a thread of their own,
// so a slow or full disk never delays a detection pass or the answer it gives the host. The
// queue is bounded: when the disk cannot keep up, new pictures are dropped and counted.

#include "vision/TPictureWriter.h"

#include <opencv2/core.hpp>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class TPictureQueue {
public:
    static constexpr size_t kCapacity = 16;

    ~TPictureQueue();

    // Queues a copy of picture for path; failures are reported through log. False, and the
    // picture counted as dropped, when the queue is full.
    bool post(const std::string& path, const cv::Mat& picture, std::shared_ptr<TWriteFailureLog> log);
    // Writes what is queued, waiting at most waitMs, and ends the writer thread.
    void stop(int waitMs);
    long long dropped() const;

private:
    struct TJob {
        std::string path;
        cv::Mat picture;
        std::shared_ptr<TWriteFailureLog> log;
    };
    void writeLoop();
    void noteDropped();

    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<TJob> mJobs;
    bool mStopping = false;
    bool mDropping = false;
    long long mDropped = 0;
    std::thread mThread;
};

extern TPictureQueue pictureQueue;

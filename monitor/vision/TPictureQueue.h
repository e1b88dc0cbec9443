#pragma once
// Person pictures and upload samples are encoded and written here, on a thread of their own,
// so a slow or full disk never delays a detection pass or the answer it gives the host. The
// queue is bounded: when the disk cannot keep up, new pictures are dropped and counted.

#include "vision/TPictureWriter.h"

#include <opencv2/core.hpp>

#include <memory>
#include <string>
#include <thread>

class TPictureQueue {
public:
    static constexpr size_t kCapacity = 16;
    // One picture that takes longer is waiting on a disk that hangs.
    static constexpr int kStuckMs = 1000;

    TPictureQueue();
    ~TPictureQueue();

    // Queues a copy of picture for path; failures are reported through log. False, and the
    // picture counted as dropped, when the queue is full.
    bool post(const std::string& path, const cv::Mat& picture, std::shared_ptr<TWriteFailureLog> log);
    // Writes what is queued and ends the writer thread. Gives up after waitMs, or once one
    // picture has taken kStuckMs: the writer is then left to finish the picture in hand on
    // its own, writes nothing more and tells housekeeping nothing. False when it gave up.
    bool stop(int waitMs);
    long long dropped() const;

private:
    struct TState;
    static void writeLoop(std::shared_ptr<TState> state);
    void noteDropped();

    // Shared with the writer thread, so a writer left behind never touches a queue that is gone.
    std::shared_ptr<TState> mState;
    std::thread mThread;
};

extern TPictureQueue pictureQueue;

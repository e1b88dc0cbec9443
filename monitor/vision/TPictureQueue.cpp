#include "vision/TPictureQueue.h"

#include <zkvFunctions.h>

#include <chrono>
#include <exception>

TPictureQueue pictureQueue;

TPictureQueue::~TPictureQueue() {
    stop(0);
}

bool TPictureQueue::post(const std::string& path, const cv::Mat& picture,
                         std::shared_ptr<TWriteFailureLog> log) {
    std::unique_lock<std::mutex> lock(mMutex);
    if (mStopping) return false;
    if (mJobs.size() >= kCapacity) {
        noteDropped();
        return false;
    }
    if (mDropping) {
        zkv::APPshowMessage("pictures are written again; " + std::to_string(mDropped) + " dropped so far",
                            zkv::LK_NOTICE);
        mDropping = false;
    }
    mJobs.push_back({path, picture.clone(), std::move(log)});
    if (!mThread.joinable()) mThread = std::thread(&TPictureQueue::writeLoop, this);
    lock.unlock();
    mChanged.notify_all();
    return true;
}

// Once per spell of dropping, so a slow disk does not flood the log as well.
void TPictureQueue::noteDropped() {
    ++mDropped;
    if (mDropping) return;
    mDropping = true;
    zkv::APPshowMessage("the disk is slower than the cameras: pictures are dropped (" +
                            std::to_string(mDropped) + " so far); detection goes on",
                        zkv::LK_FAILURE);
}

long long TPictureQueue::dropped() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mDropped;
}

void TPictureQueue::writeLoop() {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        mChanged.wait(lock, [this] { return mStopping || !mJobs.empty(); });
        if (mJobs.empty()) return;
        TJob job = std::move(mJobs.front());
        lock.unlock();
        // An encoder that throws loses its picture, never the writer.
        try {
            job.log->write(job.path, job.picture);
        } catch (const std::exception& e) {
            job.log->failed(job.path, e.what());
        }
        lock.lock();
        mJobs.pop_front();
        mChanged.notify_all();
    }
}

void TPictureQueue::stop(int waitMs) {
    std::unique_lock<std::mutex> lock(mMutex);
    mStopping = true;
    mChanged.notify_all();
    // A disk that hangs keeps its pictures; the exit does not wait for it.
    if (!mChanged.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return mJobs.empty(); })) {
        if (mThread.joinable()) mThread.detach();
        return;
    }
    lock.unlock();
    if (mThread.joinable()) mThread.join();
}

/*
 * Moves encoding and disk writes off the posting threads: post() puts a copy into a bounded queue,
 * and a single writer thread, started by the first accepted post, writes the jobs in order. Both
 * sides share a TState under its mutex, which the writer releases during the write itself. stop()
 * drains the queue or abandons the writer, and from then on no post is accepted.
 */
#include "vision/TPictureQueue.h"

#include <zkvFunctions.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

TPictureQueue pictureQueue;

namespace {
using Clock = std::chrono::steady_clock;

struct TJob {
    std::string path;
    cv::Mat picture;
    std::shared_ptr<TWriteFailureLog> log;
};
} // namespace

struct TPictureQueue::TState {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<TJob> jobs; // the front one stays until it is written
    bool writing = false;
    Clock::time_point writeBegan;
    bool stopping = false;
    bool abandoned = false;
    bool dropping = false;
    long long dropped = 0;
};

TPictureQueue::TPictureQueue() : mState(std::make_shared<TState>()) {}

TPictureQueue::~TPictureQueue() {
    // With no time to wait, pictures still queued are abandoned at once; after a stop() that
    // drained the queue there is nothing left to do.
    stop(0);
}

bool TPictureQueue::post(const std::string& path, const cv::Mat& picture,
                         std::shared_ptr<TWriteFailureLog> log) {
    std::unique_lock<std::mutex> lock(mState->mutex);
    if (mState->stopping) return false;
    // The picture being written still counts, so a capacity of 16 means one in hand and 15
    // waiting.
    if (mState->jobs.size() >= kCapacity) {
        noteDropped();
        return false;
    }
    if (mState->dropping) {
        zkv::APPshowMessage("pictures are written again; " + std::to_string(mState->dropped) +
                                " dropped so far",
                            zkv::LK_NOTICE);
        mState->dropping = false;
    }
    // A plain cv::Mat copy would share its pixels with the caller's frame, hence the clone.
    mState->jobs.push_back({path, picture.clone(), std::move(log)});
    if (!mThread.joinable()) mThread = std::thread(&TPictureQueue::writeLoop, mState);
    lock.unlock();
    mState->changed.notify_all();
    return true;
}

// Once per spell of dropping, so a slow disk does not flood the log as well.
void TPictureQueue::noteDropped() {
    ++mState->dropped;
    if (mState->dropping) return;
    mState->dropping = true;
    zkv::APPshowMessage("the disk is slower than the cameras: pictures are dropped (" +
                            std::to_string(mState->dropped) + " so far); detection goes on",
                        zkv::LK_FAILURE);
}

long long TPictureQueue::dropped() const {
    std::lock_guard<std::mutex> lock(mState->mutex);
    return mState->dropped;
}

void TPictureQueue::writeLoop(std::shared_ptr<TState> state) {
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
        state->changed.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
        // Stopping alone does not end the loop: what is queued gets written first.
        if (state->jobs.empty() || state->abandoned) return;
        // Only the contents are moved out. The entry stays in the deque until the write is over,
        // so stop() does not take the queue for drained in the meantime.
        TJob job = std::move(state->jobs.front());
        state->writing = true;
        state->writeBegan = Clock::now();
        lock.unlock();
        TWriteNote note;
        // An encoder that throws loses its picture, never the writer.
        try {
            job.log->write(job.path, job.picture, &note);
        } catch (const std::exception& e) {
            job.log->failed(job.path, e.what());
        }
        lock.lock();
        // Told under the lock: once stop() has given up, housekeeping may be gone.
        if (state->abandoned) return;
        tellHousekeeping(note);
        state->writing = false;
        state->jobs.pop_front();
        state->changed.notify_all();
    }
}

bool TPictureQueue::stop(int waitMs) {
    TState& state = *mState;
    std::unique_lock<std::mutex> lock(state.mutex);
    state.stopping = true;
    state.changed.notify_all();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    while (!state.jobs.empty()) {
        // Worked out anew after each wake-up, so every picture gets its own limit: with 5000 ms to
        // wait and a write begun 400 ms ago, this wait ends after 600 ms at the latest.
        const Clock::time_point until =
            state.writing ? std::min(deadline, state.writeBegan + std::chrono::milliseconds(kStuckMs))
                          : deadline;
        if (Clock::now() >= until) {
            // A disk that hangs keeps its pictures; the exit does not wait for it.
            state.abandoned = true;
            // Destroying a std::thread that is still joinable would terminate the process.
            if (mThread.joinable()) mThread.detach();
            return false;
        }
        state.changed.wait_until(lock, until);
    }
    // The writer needs the mutex to wake up and return, so joining with it held would deadlock.
    lock.unlock();
    if (mThread.joinable()) mThread.join();
    return true;
}

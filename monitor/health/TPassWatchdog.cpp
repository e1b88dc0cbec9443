/*
 * Runs one thread that wakes every kTickMs, asks each answer whether it has gone stale and marks
 * those that have as stalled. start() hands over the list and launches the thread; stop(), which
 * the destructor also calls, wakes and joins it.
 */
#include "TPassWatchdog.h"

#include "TCameraAnswer.h"

#include <zkvFunctions.h>

TPassWatchdog::~TPassWatchdog() {
    stop();
}

void TPassWatchdog::start(std::vector<TCameraAnswer*> answers) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mThread.joinable()) return;
    mAnswers = std::move(answers);
    mStopping = false;
    mThread = std::thread(&TPassWatchdog::watch, this);
}

void TPassWatchdog::stop() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
    }
    mWake.notify_all();
    // Joined without the lock, because watch() must take mMutex again before it can return.
    if (mThread.joinable()) mThread.join();
}

void TPassWatchdog::watch() {
    std::unique_lock<std::mutex> lock(mMutex);
    while (!mWake.wait_for(lock, std::chrono::milliseconds(kTickMs), [this] { return mStopping; })) {
        // Unlocked so that stop() need not wait for a check to set mStopping. mAnswers cannot
        // change meanwhile: start() returns early while the thread is joinable.
        lock.unlock();
        check();
        lock.lock();
    }
}

void TPassWatchdog::check() {
    const auto now = TCameraAnswer::Clock::now();
    for (size_t i = 0; i < mAnswers.size(); ++i) {
        TCameraAnswer& answer = *mAnswers[i];
        if (!answer.stale(now, std::chrono::milliseconds(kStallMs))) continue;
        if (answer.setReason(IR_STALLED, true))
            zkv::APPshowMessage("camera" + std::to_string(i + 1) + ": no detection pass for " +
                                    zkv::doubleToStr(kStallMs / 1000.0, 1) +
                                    " s; its answer is not valid until the next one",
                                zkv::LK_FAILURE);
    }
}

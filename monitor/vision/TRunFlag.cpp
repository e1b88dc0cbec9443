/*
 * One mutex guards the flag for setting, reading and the timed wait, so a clear cannot slip in
 * between a pause's test and its sleep.
 */
#include "vision/TRunFlag.h"

#include <chrono>

TRunFlag& TRunFlag::operator=(bool run) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mRun = run;
    }
    if (!run) mCleared.notify_all();
    return *this;
}

TRunFlag::operator bool() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRun;
}

bool TRunFlag::pause(int ms) {
    std::unique_lock<std::mutex> lock(mMutex);
    mCleared.wait_for(lock, std::chrono::milliseconds(ms > 0 ? ms : 0), [this] { return !mRun; });
    return mRun;
}

#pragma once
// A worker thread's run flag whose clearing also wakes the thread from its pauses, so a
// stop never waits out a long delay.

#include <condition_variable>
#include <mutex>

class TRunFlag {
public:
    TRunFlag& operator=(bool run);
    explicit operator bool() const;
    // Waits ms, or less when the flag is cleared meanwhile; true while it is still set.
    bool pause(int ms);

private:
    mutable std::mutex mMutex;
    std::condition_variable mCleared;
    bool mRun = false;
};

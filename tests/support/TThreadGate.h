#pragma once
// Holds every thread that passes it until it is opened: a test stops a writer inside a call,
// as a disk that hangs would, and knows when one got there.

#include <chrono>
#include <condition_variable>
#include <mutex>

class TThreadGate {
public:
    void pass() {
        std::unique_lock<std::mutex> lock(mMutex);
        mEntered = true;
        mChanged.notify_all();
        mChanged.wait(lock, [this] { return mOpen; });
    }
    bool waitEntered(int ms) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::milliseconds(ms), [this] { return mEntered; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(mMutex);
        mOpen = true;
        mChanged.notify_all();
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mEntered = false;
    bool mOpen = false;
};

#pragma once
// Watches, from a thread of its own, that every valid answer is decided again and again: a
// camera that has not decided a pass for kStallMs (its stream stopped sending, or detection is
// stuck in the detector, the plug-in or a lock) loses its running flag until its next pass, so
// the host never trusts a stale answer.

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class TCameraAnswer;

class TPassWatchdog {
public:
    // With the tick, running drops within 2 s of the last decision.
    static constexpr int kStallMs = 1800;
    static constexpr int kTickMs = 100;

    ~TPassWatchdog();
    // Watches the answers until stop(); starting again is harmless.
    void start(std::vector<TCameraAnswer*> answers);
    void stop();
    // One look at every answer, as the watch thread takes it.
    void check();

private:
    void watch();

    std::vector<TCameraAnswer*> mAnswers;
    std::mutex mMutex;
    std::condition_variable mWake;
    bool mStopping = false;
    std::thread mThread;
};

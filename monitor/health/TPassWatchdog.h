#pragma once
// Watches, from a thread of its own, that every running detection completes passes: a camera
// whose detection has not completed one for kStallMs (stuck in the detector, the plug-in or a
// lock) loses its running flag until its next pass, so the host never trusts a stale answer.

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class TCameraAnswer;

class TPassWatchdog {
public:
    static constexpr int kStallMs = 2000;
    static constexpr int kTickMs = 200;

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

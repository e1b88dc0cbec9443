#pragma once

#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <climits>
#include <string>

// Keeps the pictures within the retention limits of the settings: checks every 10 s, at once
// when the bytes written since the last look could bring the volume's free room under its
// limit, and when a picture could not be written for lack of space. Runs from the main
// window's construction to its end.
class THousekeeper : public QThread {
public:
    ~THousekeeper() override;

    void startWork(const std::string& monitorDir);
    void stopWork();

    // Called by the picture writers, from any thread; neither ever blocks.
    void notePictureWritten(long long bytes);
    void requestSweep();
    // Sweeps finished since the start of the program, their messages given.
    long long sweepsDone() const { return mSweepsDone.load(); }

    static constexpr int kCheckEveryMs = 10000;

protected:
    void run() override;

private:
    std::atomic<bool> mIsRun{false};
    std::atomic<long long> mWrittenBytes{0};
    // What may be written after the last look before the free room could reach its limit.
    std::atomic<long long> mWriteAllowance{LLONG_MAX};
    std::atomic<long long> mSweepsDone{0};
    QSemaphore mWake;
    std::string mMonitorDir;
};

extern THousekeeper housekeeper;

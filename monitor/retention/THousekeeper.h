#pragma once

#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <string>

// Keeps the pictures within the retention limits of the settings: checks every 10 s, and at
// once when a picture could not be written for lack of space. Runs from the main window's
// construction to its end.
class THousekeeper : public QThread {
public:
    ~THousekeeper() override;

    void startWork(const std::string& monitorDir);
    void stopWork();

    // Called by the picture writers, from any thread; neither ever blocks.
    void notePictureWritten(long long bytes) { mWrittenBytes += bytes; }
    void requestSweep();

    static constexpr int kCheckEveryMs = 10000;

protected:
    void run() override;

private:
    std::atomic<bool> mIsRun{false};
    std::atomic<long long> mWrittenBytes{0};
    QSemaphore mWake;
    std::string mMonitorDir;
};

extern THousekeeper housekeeper;

#pragma once
// The one thread that writes the log's slow outputs (standard error and the writers added
// with addLogWriter), in the order the lines came. Callers only queue; a line that finds
// the queue full is dropped and counted, and a line "N log lines lost" takes the first
// place that frees up, which is where the dropped lines would have been.

#include "zkvFunctions.h"
#include "zkvStderrOutput.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace zkv {

class TLogWriter {
public:
    static constexpr size_t kQueueLines = 1024;
    // A writer that has been inside one call this long waits on an output that hangs (a
    // network share gone away): flushes and removals stop waiting for it.
    static constexpr int kStuckMs = 1000;

    // Created with its thread on first use and never destroyed: lines may still be written
    // while the process ends. Flushes, bounded, when the process exits normally.
    static TLogWriter& instance();

    void push(const LogLine& line, bool toStderr);
    bool flush(int timeoutMs);
    int add(LogWriter writer);
    void remove(int id);

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        LogLine line;
        bool toStderr;
    };

    TLogWriter();
    Entry next();
    void run();
    void write(const Entry& entry);
    // When the writer now running counts as stuck; max() while none runs.
    Clock::time_point stuckAt() const;

    std::mutex mMutex;
    std::condition_variable mQueued;
    std::condition_variable mWritten; // a line written, or a writer called or returned
    std::deque<Entry> mQueue;
    unsigned long long mPushedCount = 0;
    unsigned long long mWrittenCount = 0;
    unsigned long long mDropped = 0;
    bool mDroppedToStderr = false;

    // Called without the lock; a removed writer still running keeps its copy alive.
    std::map<int, std::shared_ptr<const LogWriter>> mWriters;
    int mNextId = 1;
    int mCalling = 0; // the writer running now, or 0
    Clock::time_point mCallBegan;
    TStderrOutput mStderr; // the writer thread's only
};

} // namespace zkv

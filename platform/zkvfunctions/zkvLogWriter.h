#pragma once
// The one thread that writes the log's slow outputs (standard error and the writers added
// with addLogWriter), in the order the lines came. Callers only queue; a line that finds
// the queue full is dropped and counted, and a line "N log lines lost" takes the first
// place that frees up, which is where the dropped lines would have been.

#include "zkvFunctions.h"
#include "zkvStderrOutput.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace zkv {

class TLogWriter {
public:
    static constexpr size_t kQueueLines = 1024;

    // Created with its thread on first use and never destroyed: lines may still be written
    // while the process ends. Flushes, bounded, when the process exits normally.
    static TLogWriter& instance();

    void push(const LogLine& line, bool toStderr);
    bool flush(int timeoutMs);
    int add(LogWriter writer);
    void remove(int id);

private:
    struct Entry {
        LogLine line;
        bool toStderr;
    };

    TLogWriter();
    Entry next();
    void run();
    void write(const Entry& entry);

    std::mutex mMutex;
    std::condition_variable mQueued;
    std::condition_variable mWritten;
    std::deque<Entry> mQueue;
    unsigned long long mPushedCount = 0;
    unsigned long long mWrittenCount = 0;
    unsigned long long mDropped = 0;
    bool mDroppedToStderr = false;

    std::mutex mWritersMutex; // held while the writers run, so remove() waits for them
    std::map<int, LogWriter> mWriters;
    int mNextId = 1;
    TStderrOutput mStderr; // the writer thread's only
};

} // namespace zkv

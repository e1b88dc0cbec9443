#include "zkvLogWriter.h"

#include <chrono>
#include <thread>

namespace zkv {
namespace {
// A stuck output must not hold the end of the program.
constexpr int kExitFlushMs = 2000;

struct TFlushAtExit {
    TLogWriter* writer;
    ~TFlushAtExit() { writer->flush(kExitFlushMs); }
};

const char* stderrPrefix(int kind) {
    return kind == LK_FAILURE ? "error: " : "";
}
} // namespace

TLogWriter& TLogWriter::instance() {
    static TLogWriter* writer = new TLogWriter;
    static TFlushAtExit flushAtExit{writer};
    return *writer;
}

TLogWriter::TLogWriter() {
    std::thread([this] { run(); }).detach();
}

void TLogWriter::push(const LogLine& line, bool toStderr) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mQueue.size() >= kQueueLines) {
            ++mDropped;
            mDroppedToStderr = mDroppedToStderr || toStderr;
            return;
        }
        mQueue.push_back({line, toStderr});
        ++mPushedCount;
    }
    mQueued.notify_one();
}

bool TLogWriter::flush(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mMutex);
    // A report of dropped lines still to come counts as logged.
    const unsigned long long target = mPushedCount + (mDropped > 0 ? 1 : 0);
    return mWritten.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return mWrittenCount >= target; });
}

int TLogWriter::add(LogWriter writer) {
    std::lock_guard<std::mutex> lock(mWritersMutex);
    const int id = mNextId++;
    mWriters[id] = std::move(writer);
    return id;
}

void TLogWriter::remove(int id) {
    std::lock_guard<std::mutex> lock(mWritersMutex);
    mWriters.erase(id);
}

TLogWriter::Entry TLogWriter::next() {
    std::unique_lock<std::mutex> lock(mMutex);
    mQueued.wait(lock, [this] { return !mQueue.empty(); });
    Entry entry = std::move(mQueue.front());
    mQueue.pop_front();
    // Every line still queued came before the dropped ones: the report of them goes last.
    if (mDropped > 0) {
        mQueue.push_back(
            {{LK_DEBUG, getCurrentTime(0), std::to_string(mDropped) + " log lines lost"}, mDroppedToStderr});
        ++mPushedCount;
        mDropped = 0;
        mDroppedToStderr = false;
    }
    return entry;
}

void TLogWriter::run() {
    for (;;) {
        write(next());
        {
            std::lock_guard<std::mutex> lock(mMutex);
            ++mWrittenCount;
        }
        mWritten.notify_all();
    }
}

void TLogWriter::write(const Entry& entry) {
    if (entry.toStderr) mStderr.write(stderrPrefix(entry.line.kind) + entry.line.text + "\n");
    std::lock_guard<std::mutex> lock(mWritersMutex);
    for (auto& writer : mWriters)
        writer.second(entry.line);
}

} // namespace zkv

#include "zkvLogWriter.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace zkv {
namespace {
// A stuck output must not hold the end of the program.
constexpr int kExitFlushMs = 1000;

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

// Gives up early when a writer is stuck: the lines behind it cannot come before it returns.
bool TLogWriter::flush(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mMutex);
    // A report of dropped lines still to come counts as logged.
    const unsigned long long target = mPushedCount + (mDropped > 0 ? 1 : 0);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (mWrittenCount < target) {
        const Clock::time_point until = std::min(deadline, stuckAt());
        if (Clock::now() >= until) return false;
        mWritten.wait_until(lock, until);
    }
    return true;
}

int TLogWriter::add(LogWriter writer) {
    std::lock_guard<std::mutex> lock(mMutex);
    const int id = mNextId++;
    mWriters[id] = std::make_shared<const LogWriter>(std::move(writer));
    return id;
}

// A writer stuck in its call is left to it: it owns what it uses.
void TLogWriter::remove(int id) {
    std::unique_lock<std::mutex> lock(mMutex);
    mWriters.erase(id);
    while (mCalling == id && Clock::now() < stuckAt())
        mWritten.wait_until(lock, stuckAt());
}

TLogWriter::Clock::time_point TLogWriter::stuckAt() const {
    return mCalling ? mCallBegan + std::chrono::milliseconds(kStuckMs) : Clock::time_point::max();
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
    for (int id = 0;;) {
        std::shared_ptr<const LogWriter> writer;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mCalling = 0;
            const auto it = mWriters.upper_bound(id);
            if (it == mWriters.end()) return;
            id = it->first;
            writer = it->second;
            mCalling = id;
            mCallBegan = Clock::now();
        }
        mWritten.notify_all(); // a flush waiting now learns when to give up
        (*writer)(entry.line);
    }
}

} // namespace zkv

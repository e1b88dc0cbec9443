#pragma once
// Reads the program's status block as a host does (zkv_status.h), every periodUs on a thread of
// its own, and keeps per camera every change of its person and running bytes and every change
// of its time text, each with the CLOCK_MONOTONIC time of the read that saw it.

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

struct TBlockChange {
    std::int64_t ns = 0;
    bool person = false;
    bool running = false;
};

struct TCameraTrace {
    std::vector<TBlockChange> changes;   // the first is the first read
    std::vector<std::int64_t> decisions; // time text changes
};

struct TPollGaps {
    std::int64_t reads = 0;
    std::int64_t longestNs = 0;
    std::int64_t over2ms = 0; // reads that came more than 2 ms after the one before
};

class TBlockWatch {
public:
    // Starts reading the block named by ZKV_STATUS_NAME as soon as it exists.
    TBlockWatch(int cameras, int periodUs);
    ~TBlockWatch();
    TBlockWatch(const TBlockWatch&) = delete;
    TBlockWatch& operator=(const TBlockWatch&) = delete;

    // Whether every camera has shown running 1 so far.
    bool allRan() const { return mAllRan.load(); }
    // Stops reading; the traces and gaps are complete from then on.
    void stop();
    const std::vector<TCameraTrace>& traces() const { return mTraces; }
    const TPollGaps& gaps() const { return mGaps; }

private:
    void run(int periodUs);

    std::vector<TCameraTrace> mTraces;
    TPollGaps mGaps;
    std::atomic<bool> mStop{false};
    std::atomic<bool> mAllRan{false};
    std::thread mThread;
};

/*
 * Polls a shared status block on a background thread and turns successive snapshots into
 * per-camera logs of state and time text changes, with figures on how evenly the reads came. The
 * constructor starts the thread; stop(), which the destructor also calls, raises a flag and joins
 * it. Only the two flags are atomic, so another thread may read the traces and gaps only once
 * stop() has returned.
 */
#include "TBlockWatch.h"

#include <zkv_status.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {
constexpr std::int64_t kNsPerS = 1000000000LL;
constexpr std::int64_t kGapNs = 2000000;

std::int64_t nsOf(const timespec& t) {
    return std::int64_t(t.tv_sec) * kNsPerS + t.tv_nsec;
}

timespec timespecOf(std::int64_t ns) {
    return timespec{time_t(ns / kNsPerS), long(ns % kNsPerS)};
}

std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return nsOf(now);
}
} // namespace

TBlockWatch::TBlockWatch(int cameras, int periodUs) : mTraces(size_t(cameras)) {
    mThread = std::thread([this, periodUs] { run(periodUs); });
}

TBlockWatch::~TBlockWatch() {
    stop();
}

void TBlockWatch::stop() {
    mStop = true;
    if (mThread.joinable()) mThread.join();
}

void TBlockWatch::run(int periodUs) {
    zkv_status_block block{};
    std::vector<zkv_camera_status> last(mTraces.size());
    std::vector<bool> seen(mTraces.size(), false);
    std::vector<bool> ran(mTraces.size(), false);
    const std::int64_t periodNs = std::int64_t(periodUs) * 1000;
    std::int64_t next = monotonicNs();
    std::int64_t lastRead = 0;
    while (!mStop) {
        next += periodNs;
        const timespec wake = timespecOf(next);
        // The deadline is absolute and counted from the last wake-up, so the time the reads take
        // does not lengthen the period.
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr);
        const std::int64_t now = monotonicNs();
        next = std::max(next, now); // a late wake-up does not bring a burst of reads
        // Until the block exists each pass only retries the open; such passes are not counted as
        // reads and leave no gap behind.
        if (!block.base && zkv_status_open(&block, nullptr) != ZKV_STATUS_OK) continue;
        for (size_t camera = 0; camera < mTraces.size(); ++camera) {
            zkv_camera_status status{};
            if (zkv_status_read_camera(&block, int(camera), &status) != ZKV_STATUS_OK) continue;
            TCameraTrace& trace = mTraces[camera];
            const bool person = status.person == 1;
            const bool running = status.running == 1;
            // The first successful read is logged even without a change, so a trace begins with a
            // known state.
            if (!seen[camera] || person != (last[camera].person == 1) ||
                running != (last[camera].running == 1))
                trace.changes.push_back({now, person, running});
            if (seen[camera] && std::strcmp(status.time_text, last[camera].time_text) != 0)
                trace.decisions.push_back(now);
            last[camera] = status;
            seen[camera] = true;
            // Once true it stays true, even if the camera stops running later.
            ran[camera] = ran[camera] || running;
        }
        ++mGaps.reads;
        if (lastRead > 0) {
            mGaps.longestNs = std::max(mGaps.longestNs, now - lastRead);
            if (now - lastRead > kGapNs) ++mGaps.over2ms;
        }
        lastRead = now;
        mAllRan = std::all_of(ran.begin(), ran.end(), [](bool r) { return r; });
    }
    zkv_status_close(&block);
}

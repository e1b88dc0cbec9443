#include "ZKQBase.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>
#include <unistd.h>

// A token bucket of processor seconds: it fills at the allowed share of all processors
// and drains by the process's own CPU time. Heavy loops wait while it is empty.
namespace {

std::atomic<int> limitPercent{0};
std::mutex bucketMutex;
double bucket = 0.0;
double lastWall = -1.0;
double lastCpu = 0.0;

constexpr double kBurstSeconds = 0.2; // allowance that may be spent in one go
constexpr double kMaxWaitSeconds = 0.05;
// Work the limit cannot slow (video decoding) may use up the whole share; a waiting loop
// then still runs at this pace instead of never.
constexpr double kMaxStallSeconds = 0.5;

double processorCount() {
    static const double n = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
    return n;
}

// Returns the seconds to wait before the bucket holds allowance again (0: go on).
double refill(int percent) {
    std::lock_guard<std::mutex> lock(bucketMutex);
    const double wall = zkq::clockSeconds(CLOCK_MONOTONIC);
    const double cpu = zkq::clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double rate = percent / 100.0 * processorCount();
    if (lastWall < 0) {
        lastWall = wall;
        lastCpu = cpu;
        bucket = kBurstSeconds * rate;
    }
    bucket += (wall - lastWall) * rate - (cpu - lastCpu);
    // Debt is kept to one burst: a stretch where unthrottled work (decoding) used more than
    // the share must not hold the waiting loops back long after it ended.
    bucket = std::clamp(bucket, -kBurstSeconds * rate, kBurstSeconds * rate);
    lastWall = wall;
    lastCpu = cpu;
    return bucket >= 0 ? 0.0 : std::min(-bucket / rate, kMaxWaitSeconds);
}

} // namespace

void AppCPUlimit(int percent) {
    limitPercent = percent;
    if (percent > 0) refill(percent);
}

namespace zkq {

bool waitForCpuShare() {
    double waited = 0;
    while (waited < kMaxStallSeconds) {
        const int percent = limitPercent.load();
        if (percent <= 0) return false;
        const double wait = refill(percent);
        if (wait <= 0) return false;
        std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        waited += wait;
    }
    return true;
}

double clockSeconds(int clock) {
    timespec ts{};
    clock_gettime(clockid_t(clock), &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

} // namespace zkq

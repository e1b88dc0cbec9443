#include "ZKQBase.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

// A token bucket of processor seconds: it fills at the allowed share of all processors
// and drains by the process's own CPU time, less that of threads that left the share. Heavy
// loops wait while it is empty.
namespace {

std::atomic<int> limitPercent{0};
std::mutex bucketMutex;
double bucket = 0.0;
double lastWall = -1.0;
double lastCpu = 0.0;

// Allowance that may be spent in one go: with it, cameras that all see a change at the same
// moment are all answered at once, and the share is paid back by slower passes afterwards.
constexpr double kBurstSeconds = 0.5;
constexpr double kMaxWaitSeconds = 0.05;
// Work the limit cannot slow (video decoding) may use up the whole share; a waiting loop
// then still runs at this pace instead of never.
constexpr double kMaxStallSeconds = 0.5;

// Threads out of the share: their processor clock and its reading when they left.
struct TLeft {
    clockid_t clock;
    double atLeave;
};
std::mutex leftMutex;
std::map<pthread_t, TLeft> leftThreads;
double leftEnded = 0.0; // seconds spent out of the share by threads that rejoined

double secondsOutOfShare() {
    std::lock_guard<std::mutex> lock(leftMutex);
    double seconds = leftEnded;
    for (const auto& left : leftThreads)
        seconds += zkq::clockSeconds(left.second.clock) - left.second.atLeave;
    return seconds;
}

// Returns the seconds to wait before the bucket holds allowance again (0: go on).
double refill(int percent, zkq::TCpuPriority priority) {
    std::lock_guard<std::mutex> lock(bucketMutex);
    const double wall = zkq::clockSeconds(CLOCK_MONOTONIC);
    const double cpu = zkq::shareCpuSeconds();
    const double rate = percent / 100.0 * zkq::processorCount();
    if (lastWall < 0) {
        lastWall = wall;
        lastCpu = cpu;
        bucket = kBurstSeconds * rate;
    }
    bucket += (wall - lastWall) * rate - (cpu - lastCpu);
    // Debt is kept to three bursts: a stretch where unthrottled work (decoding) used more than
    // the share must not hold the waiting loops back long after it ended.
    bucket = std::clamp(bucket, -3 * kBurstSeconds * rate, kBurstSeconds * rate);
    lastWall = wall;
    lastCpu = cpu;
    // Work of a higher priority may run one burst further into debt, which the routine work
    // then pays back.
    const double floor = -double(priority) * kBurstSeconds * rate;
    return bucket >= floor ? 0.0 : std::min((floor - bucket) / rate, kMaxWaitSeconds);
}

} // namespace

void AppCPUlimit(int percent) {
    limitPercent = percent;
    if (percent > 0) refill(percent, zkq::CP_ROUTINE);
}

namespace zkq {

bool waitForCpuShare(TCpuPriority priority) {
    double waited = 0;
    while (waited < kMaxStallSeconds) {
        const int percent = limitPercent.load();
        if (percent <= 0) return false;
        const double wait = refill(percent, priority);
        if (wait <= 0) return false;
        std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        waited += wait;
    }
    return true;
}

bool hasCpuShare() {
    const int percent = limitPercent.load();
    return percent <= 0 || refill(percent, CP_ROUTINE) <= 0;
}

void leaveCpuShare() {
    clockid_t clock;
    if (pthread_getcpuclockid(pthread_self(), &clock) != 0) return;
    std::lock_guard<std::mutex> lock(leftMutex);
    leftThreads[pthread_self()] = {clock, clockSeconds(CLOCK_THREAD_CPUTIME_ID)};
}

void rejoinCpuShare() {
    std::lock_guard<std::mutex> lock(leftMutex);
    const auto left = leftThreads.find(pthread_self());
    if (left == leftThreads.end()) return;
    leftEnded += clockSeconds(CLOCK_THREAD_CPUTIME_ID) - left->second.atLeave;
    leftThreads.erase(left);
}

double shareCpuSeconds() {
    return clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - secondsOutOfShare();
}

// The processors this process may run on: pinned to one of many, its share is of that one.
int processorCount() {
    static const int n = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
        return int(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    }();
    return n;
}

double clockSeconds(int clock) {
    timespec ts{};
    clock_gettime(clockid_t(clock), &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

} // namespace zkq

#include "ZKQBase.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

#include <pthread.h>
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

constexpr double kBurstSeconds = 0.2; // allowance that may be spent in one go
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

double processorCount() {
    static const double n = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
    return n;
}

// Returns the seconds to wait before the bucket holds allowance again (0: go on).
double refill(int percent) {
    std::lock_guard<std::mutex> lock(bucketMutex);
    const double wall = zkq::clockSeconds(CLOCK_MONOTONIC);
    const double cpu = zkq::shareCpuSeconds();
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

double clockSeconds(int clock) {
    timespec ts{};
    clock_gettime(clockid_t(clock), &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

} // namespace zkq

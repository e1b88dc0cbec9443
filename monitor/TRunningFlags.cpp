#include "TRunningFlags.h"

#include <zkv_status.h>

#include <atomic>
#include <ctime>

namespace runningflags {
namespace {
std::atomic<unsigned char*> watched{nullptr};
static_assert(std::atomic<unsigned char*>::is_always_lock_free, "read from signal handlers");
std::atomic<bool> stopping{false};
std::atomic<int> raising{0};
static_assert(std::atomic<int>::is_always_lock_free, "read from signal handlers");

// A raise takes nanoseconds unless its thread is preempted; a signal handler that stops on
// the raising thread itself must not wait for ever.
constexpr long kRaiseWaitNs = 50 * 1000 * 1000;

long elapsedNs(const timespec& from) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - from.tv_sec) * 1000000000L + (now.tv_nsec - from.tv_nsec);
}

void waitForRaises() {
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const timespec pause{0, 100 * 1000};
    while (raising.load() > 0 && elapsedNs(start) < kRaiseWaitNs)
        nanosleep(&pause, nullptr);
}
} // namespace

void watch(unsigned char* block) noexcept {
    watched.store(block);
}

void clear() noexcept {
    unsigned char* block = watched.load();
    if (!block) return;
    volatile unsigned char* running = block + ZKV_STATUS_RUNNING_OFFSET;
    for (int i = 0; i < ZKV_STATUS_CAMERA_COUNT; ++i)
        running[i] = 0;
}

void stop() noexcept {
    stopping.store(true);
    waitForRaises();
    clear();
}

// The count is raised before stopping is read: a stop that comes after that read sees the
// raise under way and waits for its write, which its clear then undoes.
bool raise(volatile unsigned char* flag) noexcept {
    raising.fetch_add(1);
    const bool allowed = !stopping.load();
    if (allowed) *flag = 1;
    raising.fetch_sub(1);
    return allowed;
}

} // namespace runningflags

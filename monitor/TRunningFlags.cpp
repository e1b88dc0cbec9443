#include "TRunningFlags.h"

#include <zkv_status.h>

#include <atomic>

namespace runningflags {
namespace {
std::atomic<unsigned char*> watched{nullptr};
static_assert(std::atomic<unsigned char*>::is_always_lock_free, "read from signal handlers");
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

} // namespace runningflags

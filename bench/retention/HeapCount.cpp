// Replaces the global operator new and delete to count the bytes in use and their peak
// (as malloc hands them out, so with its rounding).
#include "HeapCount.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

// Shared by every thread that allocates. take adds and give subtracts the same malloc_usable_size
// of a block, so freeing it takes off exactly what it added.
std::atomic<long long> gInUse{0};
std::atomic<long long> gPeak{0};

void* take(std::size_t size) {
    // malloc(0) may return null, which the next line would report as out of memory, so an empty
    // request asks for one byte.
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    const long long now = gInUse += (long long)malloc_usable_size(p);
    long long peak = gPeak;
    // A failed exchange reloads peak with the value now stored, so the loop ends once the peak is
    // at least now and never lowers it.
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void give(void* p) noexcept {
    if (!p) return;
    // The size has to be read before free, while the block still exists.
    gInUse -= (long long)malloc_usable_size(p);
    std::free(p);
}

} // namespace

void* operator new(std::size_t size) {
    return take(size);
}
void* operator new[](std::size_t size) {
    return take(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return take(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p) noexcept {
    give(p);
}
void operator delete[](void* p) noexcept {
    give(p);
}
void operator delete(void* p, std::size_t) noexcept {
    give(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    give(p);
}

namespace zkvbench {

long long heapInUse() {
    return gInUse;
}
long long heapPeak() {
    return gPeak;
}
void resetHeapPeak() {
    gPeak = gInUse.load();
}

} // namespace zkvbench

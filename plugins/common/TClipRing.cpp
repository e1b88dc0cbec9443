#include "TClipRing.h"

#include <algorithm>

namespace {
size_t sizeOf(const TClipItem& item) {
    return gst_buffer_get_size(item.buffer.get());
}
} // namespace

void TClipRing::setPreroll(long long ns) {
    mPrerollNs = ns;
    trim();
}

void TClipRing::push(TClipItem item) {
    if (!keeping() && mHold > end()) return;
    mBytes += sizeOf(item);
    mItems.push_back(std::move(item));
    trim();
}

void TClipRing::clear() {
    mBarrier = end();
    trim();
}

void TClipRing::holdFrom(uint64_t from) {
    mHold = from;
    trim();
}

// Key frames before the barrier belong to a stream that went away.
uint64_t TClipRing::startOf(long long sinceNs) const {
    uint64_t start = end();
    for (uint64_t n = std::max(mFirst, mBarrier); n < end(); ++n) {
        const TClipItem& item = at(n);
        if (!item.key) continue;
        if (start != end() && item.arrivalNs > sinceNs) break;
        start = n;
    }
    return start;
}

uint64_t TClipRing::prerollStart() const {
    if (!keeping() || mItems.empty()) return end();
    return startOf(mItems.back().arrivalNs - mPrerollNs);
}

// Drops what neither the pre-roll nor a writer needs; then, at the bounds, the oldest items
// whoever needs them (a writer that needed them has fallen behind for good), so that the ring
// again begins at a key frame or at what a writer holds.
void TClipRing::trim() {
    const uint64_t keep = std::min(prerollStart(), mHold);
    while (mFirst < keep)
        dropFront();
    if (mBytes <= kMaxBytes && mItems.size() <= kMaxItems) return;
    while (mBytes > kMaxBytes || mItems.size() > kMaxItems)
        dropFront();
    while (!mItems.empty() && !mItems.front().key && mFirst < mHold)
        dropFront();
}

void TClipRing::dropFront() {
    mBytes -= sizeOf(mItems.front());
    mItems.pop_front();
    ++mFirst;
}

std::vector<TClipItem> TClipRing::read(uint64_t from, size_t maxBytes) const {
    std::vector<TClipItem> out;
    size_t bytes = 0;
    for (uint64_t n = std::max(from, mFirst); n < end() && (out.empty() || bytes < maxBytes); ++n) {
        out.push_back(at(n).copy());
        bytes += sizeOf(out.back());
    }
    return out;
}

size_t TClipRing::bytesFrom(uint64_t from) const {
    size_t bytes = 0;
    for (uint64_t n = std::max(from, mFirst); n < end(); ++n)
        bytes += sizeOf(at(n));
    return bytes;
}

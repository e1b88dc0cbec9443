#include "TClipRing.h"

#include <algorithm>

void TClipRing::setPreroll(long long ns) {
    mPrerollNs = ns;
    if (!keeping()) clear();
}

void TClipRing::clear() {
    mItems.clear();
    mBytes = 0;
}

void TClipRing::push(TClipItem item) {
    if (!keeping() || (mItems.empty() && !item.key)) return;
    const long long newest = item.arrivalNs;
    mBytes += gst_buffer_get_size(item.buffer.get());
    mItems.push_back(std::move(item));
    trimToPreroll(newest);
    trimToBounds();
}

// Drops whole key-frame intervals while the next one still begins early enough.
void TClipRing::trimToPreroll(long long newestNs) {
    const long long limit = newestNs - mPrerollNs;
    for (;;) {
        const auto next =
            std::find_if(mItems.begin() + 1, mItems.end(), [](const TClipItem& i) { return i.key; });
        if (next == mItems.end() || next->arrivalNs > limit) return;
        for (auto n = next - mItems.begin(); n > 0; --n)
            dropFront();
    }
}

// A stream with rare key frames or a high rate gives up its oldest interval; the ring then
// still begins at a key frame (or is empty).
void TClipRing::trimToBounds() {
    while (!mItems.empty() && (mBytes > kMaxBytes || mItems.size() > kMaxItems)) {
        dropFront();
        while (!mItems.empty() && !mItems.front().key)
            dropFront();
    }
}

void TClipRing::dropFront() {
    mBytes -= gst_buffer_get_size(mItems.front().buffer.get());
    mItems.pop_front();
}

std::vector<TClipItem> TClipRing::since(long long sinceNs) const {
    auto start = mItems.end();
    for (auto it = mItems.begin(); it != mItems.end() && (start == mItems.end() || it->arrivalNs <= sinceNs);
         ++it)
        if (it->key) start = it;
    std::vector<TClipItem> out;
    for (auto it = start; it != mItems.end(); ++it)
        out.push_back(it->copy());
    return out;
}

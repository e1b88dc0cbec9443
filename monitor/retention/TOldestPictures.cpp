/*
 * Keeps the oldest entries offered in a heap whose front is the newest kept, the one to give way.
 */
#include "retention/TOldestPictures.h"

#include <algorithm>

namespace {

bool older(const TPictureEntry& a, const TPictureEntry& b) {
    return a.stamp < b.stamp;
}

} // namespace

TOldestPictures::TOldestPictures(size_t capacity) : mCapacity(std::max<size_t>(capacity, 1)) {
    mHeap.reserve(capacity + 1);
}

void TOldestPictures::offer(const TPictureStamp& stamp, unsigned folder, std::string_view name) {
    if (name.size() > kPictureNameMax) return;
    if (mHeap.size() == mCapacity) {
        mOverflowed = true;
        // With capacity 2 holding times 5 and 9, an offered 7 replaces 9; a stamp equal to the
        // front's is dropped.
        if (!(stamp < mHeap.front().stamp)) return;
        std::pop_heap(mHeap.begin(), mHeap.end(), older);
        mHeap.pop_back();
    }
    TPictureEntry entry;
    entry.stamp = stamp;
    entry.folder = folder;
    // The entry's name starts zeroed and is one longer than kPictureNameMax, so the copy stays
    // terminated.
    name.copy(entry.name, name.size());
    mHeap.push_back(entry);
    std::push_heap(mHeap.begin(), mHeap.end(), older);
}

std::vector<TPictureEntry> TOldestPictures::take() {
    std::sort_heap(mHeap.begin(), mHeap.end(), older);
    std::reverse(mHeap.begin(), mHeap.end());
    return std::move(mHeap);
}

#pragma once

#include "retention/TPictureName.h"

#include <cstddef>
#include <string_view>
#include <vector>

// A picture a sweep may delete: where it is and when it was taken. Of fixed size (72 bytes),
// so that what a scan keeps has a bound whatever the names.
struct TPictureEntry {
    TPictureStamp stamp;
    unsigned folder = 0;
    char name[kPictureNameMax + 1] = {};
};

// The oldest pictures of one scan, at most capacity of them however many are offered: a
// max-heap that drops its newest when full. Memory: capacity * sizeof(TPictureEntry).
class TOldestPictures {
public:
    explicit TOldestPictures(size_t capacity);

    // name must be a picture name (parsePictureName), hence no longer than kPictureNameMax.
    void offer(const TPictureStamp& stamp, unsigned folder, std::string_view name);
    // More were offered than kept.
    bool overflowed() const { return mOverflowed; }
    // The kept ones, newest first, so that back() is the oldest.
    std::vector<TPictureEntry> take();

private:
    size_t mCapacity;
    bool mOverflowed = false;
    std::vector<TPictureEntry> mHeap;
};

#pragma once
// The last seconds of one camera's compressed stream, for the pre-roll of event clips. It
// always begins at a key frame, keeps the last key frame at or before the pre-roll time, and
// is bounded in bytes and buffers whatever the stream does. Not thread-safe: its owner
// serialises the calls.

#include "gstHandles.h"

#include <cstddef>
#include <deque>
#include <vector>

struct TClipItem {
    TGstPtr<GstBuffer> buffer;
    long long arrivalNs = 0; // CLOCK_MONOTONIC time the buffer left the parser
    bool key = false;
    bool discont = false; // its times do not follow from the buffer before (seek, new play)

    TClipItem copy() const {
        return {TGstPtr<GstBuffer>(gst_buffer_ref(buffer.get())), arrivalNs, key, discont};
    }
};

class TClipRing {
public:
    // 30 s at 6 Mbit/s fits: the most a camera may hold for its pre-roll.
    static constexpr size_t kMaxBytes = 24u << 20;
    static constexpr size_t kMaxItems = 4096;

    // How far back a clip may begin; negative keeps nothing.
    void setPreroll(long long ns);
    bool keeping() const { return mPrerollNs >= 0; }
    // Takes over item; items before the first key frame are not kept.
    void push(TClipItem item);
    void clear();
    // References to the items from the last key frame at or before sinceNs (the first kept
    // one if none is that old) to the newest; empty without a key frame.
    std::vector<TClipItem> since(long long sinceNs) const;
    size_t bytes() const { return mBytes; }
    size_t size() const { return mItems.size(); }

private:
    void trimToPreroll(long long newestNs);
    void trimToBounds();
    void dropFront();

    long long mPrerollNs = -1;
    std::deque<TClipItem> mItems;
    size_t mBytes = 0;
};

#pragma once
// The last seconds of one camera's compressed stream: the pre-roll of event clips and what the
// clips being written have yet to take. Buffers are numbered in stream order; a clip begins at
// a key frame and its writer reads on by number, at its own pace. The ring keeps the last key
// frame at or before the pre-roll time and everything from the oldest number a writer still
// needs, bounded in bytes and buffers whatever the stream or the writers do. Not thread-safe:
// its owner serialises the calls.

#include "gstHandles.h"

#include <cstddef>
#include <cstdint>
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
    // 30 s at 8 Mbit/s and a key-frame interval fit, with room for a bit rate that swings: the
    // most a camera holds for its pre-roll and the clips being written.
    static constexpr size_t kMaxBytes = 40u << 20;
    static constexpr size_t kMaxItems = 4096;
    static constexpr uint64_t kNone = UINT64_MAX;

    // How far back a clip may begin; negative keeps nothing for a pre-roll.
    void setPreroll(long long ns);
    bool keeping() const { return mPrerollNs >= 0; }
    // Takes over item, numbered end(), while a clip may begin at it or a writer needs it.
    void push(TClipItem item);
    // The stream went away: nothing kept so far begins a clip; what writers need stays theirs.
    void clear();
    // Keeps every item from number `from` on for a writer (kNone: no writer needs any).
    void holdFrom(uint64_t from);

    // Number of the key frame a clip reaching back to sinceNs begins at: the last one at or
    // before it (the first kept one if none is that old); end() when there is none.
    uint64_t startOf(long long sinceNs) const;
    // Number the next item gets.
    uint64_t end() const { return mFirst + mItems.size(); }
    // False once the bounds made the ring give up item `from` before its writer took it.
    bool holds(uint64_t from) const { return from >= mFirst; }
    // References to the items from `from` (which it holds) on, about maxBytes, at least one.
    std::vector<TClipItem> read(uint64_t from, size_t maxBytes) const;
    // Bytes of the items from `from` on.
    size_t bytesFrom(uint64_t from) const;
    size_t bytes() const { return mBytes; }
    size_t size() const { return mItems.size(); }

private:
    uint64_t prerollStart() const;
    void trim();
    void dropFront();
    const TClipItem& at(uint64_t number) const { return mItems[size_t(number - mFirst)]; }

    long long mPrerollNs = -1;
    std::deque<TClipItem> mItems;
    uint64_t mFirst = 0;    // number of the front item
    uint64_t mBarrier = 0;  // no clip begins before this number
    uint64_t mHold = kNone; // the oldest number a writer still needs
    size_t mBytes = 0;
};

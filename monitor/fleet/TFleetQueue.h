#pragma once
// The bounded queue between the detection threads and the publishing thread. A message
// with a coalescing key replaces the queued one of that key; when full, the oldest goes.

#include "fleet/TFleetMessages.h"

#include <deque>
#include <optional>

class TFleetQueue {
public:
    explicit TFleetQueue(size_t capacity) : mCapacity(capacity) {}

    void push(TFleetMessage message);
    std::optional<TFleetMessage> pop();
    bool empty() const { return mItems.empty(); }
    size_t size() const { return mItems.size(); }
    // Messages dropped because the queue was full, since the last call.
    long long takeDropped();

private:
    size_t mCapacity;
    std::deque<TFleetMessage> mItems;
    long long mDropped = 0;
};

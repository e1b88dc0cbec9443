/*
 * Holds messages in arrival order without a lock of its own, so callers must serialise push, pop
 * and takeDropped, as TFleetPublisher does with mMutex.
 */
#include "fleet/TFleetQueue.h"

#include <algorithm>

void TFleetQueue::push(TFleetMessage message) {
    if (!message.coalesceKey.empty()) {
        auto same = std::find_if(mItems.begin(), mItems.end(), [&](const TFleetMessage& m) {
            return m.coalesceKey == message.coalesceKey;
        });
        // The replacement keeps the old message's place in line, so nothing is dropped even when
        // full.
        if (same != mItems.end()) {
            *same = std::move(message);
            return;
        }
    }
    if (mCapacity == 0) return;
    while (mItems.size() >= mCapacity) {
        mItems.pop_front();
        ++mDropped;
    }
    mItems.push_back(std::move(message));
}

std::optional<TFleetMessage> TFleetQueue::pop() {
    if (mItems.empty()) return std::nullopt;
    TFleetMessage m = std::move(mItems.front());
    mItems.pop_front();
    return m;
}

long long TFleetQueue::takeDropped() {
    const long long dropped = mDropped;
    mDropped = 0;
    return dropped;
}

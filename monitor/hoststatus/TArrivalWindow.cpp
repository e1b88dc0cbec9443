/*
 * Keeps the samples in a ring in which mFirst is the oldest and mCount the number held. record()
 * appends, while stats() drops expired samples and returns the cached result unless it is due for
 * renewal.
 */
#include "hoststatus/TArrivalWindow.h"

#include <algorithm>

void TArrivalWindow::record(long long writtenNs, long long arrivalNs) {
    if (arrivalNs <= 0 || arrivalNs > writtenNs) return;
    const long long us = (writtenNs - arrivalNs) / 1000;
    // All-ones means "no samples"; an hour's delay is still told as very long.
    const auto latencyUs = std::uint32_t(std::min<long long>(us, TArrivalStats::kNoSamples - 1));
    if (mCount == kCapacity) {
        mFirst = (mFirst + 1) % kCapacity;
        --mCount;
    }
    mRing[(mFirst + mCount) % kCapacity] = {writtenNs, latencyUs};
    ++mCount;
}

void TArrivalWindow::expire(long long nowNs) {
    // Stops at the first young sample, which relies on samples being recorded in time order.
    while (mCount > 0 && nowNs - mRing[mFirst].atNs >= kSpanNs) {
        mFirst = (mFirst + 1) % kCapacity;
        --mCount;
    }
}

void TArrivalWindow::compute(long long nowNs) {
    mComputed = true;
    mComputedAtNs = nowNs;
    mStats = TArrivalStats();
    if (mCount == 0) return;
    for (std::size_t i = 0; i < mCount; ++i)
        mScratch[i] = mRing[(mFirst + i) % kCapacity].latencyUs;
    // Nearest rank: the smallest value at least 95 % of the samples do not exceed.
    const std::size_t rank = (mCount * 95 + 99) / 100 - 1;
    // Reorders only the scratch copy, so the ring keeps its time order.
    std::nth_element(mScratch.begin(), mScratch.begin() + rank, mScratch.begin() + mCount);
    mStats.p95Us = mScratch[rank];
    mStats.samples = std::uint32_t(mCount);
}

TArrivalStats TArrivalWindow::stats(long long nowNs) {
    expire(nowNs);
    const bool emptinessChanged = (mCount == 0) != (mStats.samples == 0);
    if (!mComputed || emptinessChanged || nowNs - mComputedAtNs >= kRefreshNs) compute(nowNs);
    return mStats;
}

#pragma once
// One camera's "frame arrival to block write" times of the last minute, for the p95 an
// integrator puts into the response time. It runs under the status writer's lock: a sample
// is O(1), and the p95 is worked out at most once a second.

#include <zkv_status.h>

#include <array>
#include <cstddef>
#include <cstdint>

struct TArrivalStats {
    static constexpr std::uint32_t kNoSamples = ZKV_STATUS_TIMING_NO_SAMPLES;
    std::uint32_t p95Us = kNoSamples;
    std::uint32_t samples = 0;
};

class TArrivalWindow {
public:
    static constexpr long long kSpanNs = 60'000'000'000LL;
    static constexpr long long kRefreshNs = 1'000'000'000LL;
    // 25 decisions a second for the whole minute and a margin; beyond that the oldest go first.
    static constexpr std::size_t kCapacity = 2048;

    // Times are CLOCK_MONOTONIC nanoseconds. An unknown arrival (0), or one after writtenNs, is
    // no sample.
    void record(long long writtenNs, long long arrivalNs);
    // The p95 and sample count of the samples younger than kSpanNs at nowNs, as worked out at
    // most kRefreshNs ago; at once when samples come to or go from none.
    TArrivalStats stats(long long nowNs);

private:
    struct TSample {
        long long atNs;
        std::uint32_t latencyUs;
    };
    void expire(long long nowNs);
    void compute(long long nowNs);

    std::array<TSample, kCapacity> mRing{};
    std::size_t mFirst = 0;
    std::size_t mCount = 0;
    std::array<std::uint32_t, kCapacity> mScratch{};
    TArrivalStats mStats;
    bool mComputed = false;
    long long mComputedAtNs = 0;
};

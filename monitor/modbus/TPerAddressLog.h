#pragma once
// Keeps log lines about clients to one a minute per address, so that a client that keeps
// trying cannot fill the log. Bounded: it remembers at most a few hundred addresses.

#include "modbus/TIpAddress.h"

#include <chrono>
#include <map>

class TPerAddressLog {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kMaxAddresses = 256;

    explicit TPerAddressLog(Clock::duration interval = std::chrono::minutes(1)) : mInterval(interval) {}

    // True when a line about address may be written at now; it then counts as written.
    bool due(const TIpAddress& address, Clock::time_point now);

private:
    Clock::duration mInterval;
    std::map<TIpAddress, Clock::time_point> mLast;
};

#include "modbus/TPerAddressLog.h"

bool TPerAddressLog::due(const TIpAddress& address, Clock::time_point now) {
    const auto known = mLast.find(address);
    if (known != mLast.end()) {
        if (now - known->second < mInterval) return false;
        known->second = now;
        return true;
    }
    if (mLast.size() >= kMaxAddresses) {
        for (auto it = mLast.begin(); it != mLast.end();)
            it = now - it->second >= mInterval ? mLast.erase(it) : std::next(it);
        // Still full: a flood of addresses within the minute; their lines are left out.
        if (mLast.size() >= kMaxAddresses) return false;
    }
    mLast.emplace(address, now);
    return true;
}

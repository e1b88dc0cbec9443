#pragma once
// Pause between attempts to reach a camera: starts short, doubles up to a ceiling, and
// starts short again after a success.

#include <algorithm>
#include <chrono>

class TRetryDelay {
public:
    TRetryDelay(std::chrono::milliseconds first, std::chrono::milliseconds ceiling)
        : mFirst(first), mCeiling(ceiling), mNext(first) {}

    std::chrono::milliseconds next() {
        const std::chrono::milliseconds pause = mNext;
        mNext = std::min(mNext * 2, mCeiling);
        return pause;
    }
    void reset() { mNext = mFirst; }

private:
    std::chrono::milliseconds mFirst;
    std::chrono::milliseconds mCeiling;
    std::chrono::milliseconds mNext;
};

#pragma once
// When a camera's event clips start and end, from its held person answer: a clip starts when a
// person appears, ends postSeconds after the person is gone, and is cut at maxSeconds, a new
// one following at once while the person stays. Pure logic, for one camera's thread.

#include "config/TClipPara.h"

#include <chrono>

class TClipTrigger {
public:
    using Clock = std::chrono::steady_clock;
    enum TAction { CA_NONE, CA_START, CA_NEXT, CA_END };

    // The answer of a pass, or the loop going round without one (person false).
    TAction update(bool person, Clock::time_point now, const TClipPara& para);
    // The camera stopped: a running clip ends.
    TAction stop();
    bool recording() const { return mRecording; }

private:
    bool mRecording = false;
    bool mPerson = false;
    Clock::time_point mStarted{};
    Clock::time_point mLastPerson{};
};

#pragma once
// Weighs what the process spends besides detection (decoding the cameras' streams, above
// all) against its processor share. Past the share the limiter can only hold detection at
// its slowest pace, and no setting of it helps: the user is told once, with the figure and
// the remedy, and once more when it is back well inside.

#include <string>

struct TCpuSample {
    double wallSeconds = 0; // a monotonic clock
    double processCpuSeconds = 0;
    double detectionCpuSeconds = 0; // of the detection threads, all their runs together
};

class TDecodeShare {
public:
    static constexpr double kWindowSeconds = 5;
    // Back inside only below this part of the share, so a load near it does not flap.
    static constexpr double kBackBelow = 0.75;

    // sharePercent of all processors; 0 or less: no share, nothing is ever said.
    TDecodeShare(int sharePercent, int processors);

    // Once a window of samples is complete, the message it calls for; empty: nothing to say.
    std::string sample(const TCpuSample& now);
    bool over() const { return mOver; }

private:
    int percentOfAll(const TCpuSample& now) const;

    int mSharePercent;
    int mProcessors;
    bool mStarted = false;
    bool mOver = false;
    TCpuSample mWindowStart;
};

/*
 * Turns ever-growing CPU counters into one message for each crossing of the share. sample() holds
 * the reading that opened the window, lets percentOfAll() weigh the difference once the window is
 * long enough, and opens the next window with that same reading. mOver remembers which side was
 * reported last, so an unchanged state stays silent.
 */
#include "TDecodeShare.h"

#include <algorithm>
#include <cmath>

TDecodeShare::TDecodeShare(int sharePercent, int processors)
    : mSharePercent(sharePercent), mProcessors(std::max(1, processors)) {}

int TDecodeShare::percentOfAll(const TCpuSample& now) const {
    const double wall = now.wallSeconds - mWindowStart.wallSeconds;
    const double cpu = (now.processCpuSeconds - mWindowStart.processCpuSeconds) -
                       (now.detectionCpuSeconds - mWindowStart.detectionCpuSeconds);
    // Only called after a full window, so wall is never zero: 8 s of other CPU time in 5 s on 4
    // processors gives 40 %.
    return int(std::lround(std::max(0.0, cpu) / (wall * mProcessors) * 100));
}

std::string TDecodeShare::sample(const TCpuSample& now) {
    if (mSharePercent <= 0) return std::string();
    if (!mStarted || now.wallSeconds < mWindowStart.wallSeconds) {
        mStarted = true;
        mWindowStart = now;
        return std::string();
    }
    if (now.wallSeconds - mWindowStart.wallSeconds < kWindowSeconds) return std::string();
    const int percent = percentOfAll(now);
    mWindowStart = now;
    const std::string figures = std::to_string(percent) + " % of the processor";
    const std::string share = "the " + std::to_string(mSharePercent) + " % share";
    if (!mOver && percent > mSharePercent) {
        mOver = true;
        return "decoding takes " + figures + ", above " + share +
               ": use the sub-stream for detection or fewer cameras";
    }
    // With a share of 40, 41 % raises the warning and only 29 % or less ends it.
    if (mOver && percent < mSharePercent * kBackBelow) {
        mOver = false;
        return "decoding takes " + figures + " again, inside " + share;
    }
    return std::string();
}

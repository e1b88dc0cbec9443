/*
 * Judges each frame by a hash of its bytes and by the brightness spread of a thinned grey copy.
 * check() turns these into two start times, one for how long the picture has been uniform and one
 * for how long its hash has stayed the same, and compares their ages with the limits.
 */
#include "TPictureCheck.h"

#include <opencv2/imgproc.hpp>

#include <xxhash.h>

namespace {
constexpr int kGridStep = 4; // every 4th pixel of every 4th row is plenty for a spread

std::uint64_t hashOf(const cv::Mat& frame) {
    // Rows of a non-continuous picture have foreign bytes between them, so they are hashed one by
    // one.
    if (frame.isContinuous()) return XXH3_64bits(frame.data, frame.total() * frame.elemSize());
    XXH3_state_t* state = XXH3_createState();
    XXH3_64bits_reset(state);
    for (int r = 0; r < frame.rows; ++r)
        XXH3_64bits_update(state, frame.ptr(r), size_t(frame.cols) * frame.elemSize());
    const std::uint64_t hash = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    return hash;
}

} // namespace

void toGrey(const cv::Mat& picture, cv::Mat& grey) {
    if (picture.channels() == 3)
        cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    else if (picture.channels() == 4)
        cv::cvtColor(picture, grey, cv::COLOR_BGRA2GRAY);
    else
        grey = picture;
}

TPictureSample samplePicture(const cv::Mat& frame, cv::Mat& scratch) {
    TPictureSample sample;
    if (frame.empty()) return sample;
    sample.hash = hashOf(frame);
    cv::Mat small;
    // Rounding up keeps at least one pixel: 3 columns give 1, 5 give 2. Nearest neighbour picks
    // real pixels, where averaging would shrink the spread.
    cv::resize(frame, small,
               cv::Size((frame.cols + kGridStep - 1) / kGridStep, (frame.rows + kGridStep - 1) / kGridStep),
               0, 0, cv::INTER_NEAREST);
    toGrey(small, scratch);
    cv::Scalar mean, stddev;
    cv::meanStdDev(scratch, mean, stddev);
    sample.lumaStdDev = stddev[0];
    return sample;
}

TPictureVerdict TPictureCheck::check(const cv::Mat& frame, Clock::time_point now) {
    const TPictureSample sample = samplePicture(frame, mScratch);
    const bool uniform = sample.lumaStdDev < kUniformStdDev;
    if (uniform && (!mWatching || !mUniform)) mUniformSince = now;
    if (!mWatching || sample.hash != mLastHash) mSameSince = now;
    mUniform = uniform;
    mLastHash = sample.hash;
    mWatching = true;
    // Tested first, so a uniform picture that also never changes is reported as covered.
    if (uniform && now - mUniformSince >= std::chrono::milliseconds(kCoveredAfterMs)) return PV_COVERED;
    if (now - mSameSince >= std::chrono::milliseconds(kFrozenAfterMs)) return PV_FROZEN;
    return PV_USABLE;
}

void TPictureCheck::reset() {
    // Enough by itself, as the next check() then renews each start time before reading it.
    mWatching = false;
}

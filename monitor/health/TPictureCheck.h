#pragma once
// Whether a camera's picture can show a person at all. A covered or blinded lens gives a
// uniform picture; a hung camera or encoder sends the same bits again and again (a live
// camera overlays a running clock, so its picture always changes).

#include <opencv2/core.hpp>

#include <chrono>
#include <cstdint>

// Spread of the brightness (0..255) over a coarse grid of the frame, and a hash of all its bytes.
struct TPictureSample {
    double lumaStdDev = 0;
    std::uint64_t hash = 0;
};
TPictureSample samplePicture(const cv::Mat& frame, cv::Mat& scratch);
// The brightness of a BGR, BGRA or grey picture; a grey one is shared, not copied.
void toGrey(const cv::Mat& picture, cv::Mat& grey);

enum TPictureVerdict { PV_USABLE, PV_COVERED, PV_FROZEN };

class TPictureCheck {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr double kUniformStdDev = 4.0;
    static constexpr int kCoveredAfterMs = 3000;
    static constexpr int kFrozenAfterMs = 10000;

    // The verdict on the camera's picture with this frame taken at now.
    TPictureVerdict check(const cv::Mat& frame, Clock::time_point now);
    // Forgets what was seen: the next frame starts a new watch.
    void reset();

private:
    cv::Mat mScratch;
    bool mWatching = false;
    bool mUniform = false;
    Clock::time_point mUniformSince{};
    std::uint64_t mLastHash = 0;
    Clock::time_point mSameSince{};
};

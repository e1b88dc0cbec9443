#include "Letterbox.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace inferkit {

namespace {

double fitRatio(cv::Size frame, int width, int height) {
    return std::min(double(width) / frame.width, double(height) / frame.height);
}

// The frame's size after scaling by ratio, within width x height.
cv::Size scaledSize(cv::Size frame, double ratio, int width, int height) {
    // The small epsilon keeps an exact fit (1920 x 416 / 1920) from truncating to one less.
    return cv::Size(std::clamp(int(frame.width * ratio + 1e-6), 1, width),
                    std::clamp(int(frame.height * ratio + 1e-6), 1, height));
}

int alignUp(int side) {
    return (side + kInferSizeStep - 1) / kInferSizeStep * kInferSizeStep;
}

} // namespace

cv::Size fittedInputSize(cv::Size frame, int target) {
    const cv::Size scaled = scaledSize(frame, fitRatio(frame, target, target), target, target);
    return cv::Size(alignUp(scaled.width), alignUp(scaled.height));
}

double TLetterbox::apply(const cv::Mat& bgr, float* planes, int width, int height) {
    // The scale follows from the input size alone, so fixed and fitted inputs go the same way;
    // on a fitted input it is the fitting scale or, where rounding cut a fraction, a hair less.
    const double ratio = fitRatio(bgr.size(), width, height);
    const cv::Size scaled = scaledSize(bgr.size(), ratio, width, height);
    const cv::Mat* picture = &bgr;
    if (scaled != bgr.size()) {
        cv::resize(bgr, mScaled, scaled, 0, 0, cv::INTER_LINEAR);
        picture = &mScaled;
    }

    const size_t plane = size_t(width) * height;
    if (planes != mPadded || scaled != mPaddedAround || cv::Size(width, height) != mPaddedInput) {
        std::fill(planes, planes + 3 * plane, kLetterboxPad);
        mPadded = planes;
        mPaddedAround = scaled;
        mPaddedInput = cv::Size(width, height);
    }

    float* blue = planes;
    float* green = planes + plane;
    float* red = planes + 2 * plane;
    for (int y = 0; y < scaled.height; ++y) {
        const uchar* pixel = picture->ptr<uchar>(y);
        const size_t row = size_t(y) * width;
        for (int x = 0; x < scaled.width; ++x, pixel += 3) {
            blue[row + x] = pixel[0];
            green[row + x] = pixel[1];
            red[row + x] = pixel[2];
        }
    }
    return ratio;
}

} // namespace inferkit

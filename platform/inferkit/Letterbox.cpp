#include "Letterbox.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace inferkit {

double TLetterbox::apply(const cv::Mat& bgr, float* planes, int width, int height) {
    const double ratio = std::min(double(width) / bgr.cols, double(height) / bgr.rows);
    // The small epsilon keeps an exact fit (1920 x 416 / 1920) from truncating to one less.
    const cv::Size scaled(std::clamp(int(bgr.cols * ratio + 1e-6), 1, width),
                          std::clamp(int(bgr.rows * ratio + 1e-6), 1, height));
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

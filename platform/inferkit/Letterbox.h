#pragma once
// Letterbox pre-processing: the frame scaled with its aspect kept into the top-left corner
// of the model input, the rest padded, written as float planes B, G, R.

#include "InferKit.h"

#include <opencv2/core.hpp>

namespace inferkit {

constexpr float kLetterboxPad = 114.0f;
// Input size for a model that takes any size: the frame scaled to fit target x target with
// its aspect kept, each side rounded up to a multiple of kInferSizeStep. A 1920 x 1080 frame
// at target 416 gives 416 x 256.
INFERKIT_API cv::Size fittedInputSize(cv::Size frame, int target);

class INFERKIT_API TLetterbox {
public:
    // Writes the 8-bit BGR frame into planes (3 x height x width floats) and returns the
    // scale from frame to input pixels. The pad is rewritten only when the scaled size
    // or the target changes, so repeated frames of one size only convert the picture.
    double apply(const cv::Mat& bgr, float* planes, int width, int height);

private:
    cv::Mat mScaled;
    const float* mPadded = nullptr;
    cv::Size mPaddedAround;
    cv::Size mPaddedInput;
};

} // namespace inferkit

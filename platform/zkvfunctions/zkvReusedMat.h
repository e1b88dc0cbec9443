#pragma once
// A matrix a thread writes one frame into pass after pass. Written into while nobody else
// holds it, the same memory serves every pass: a few megabytes freshly allocated per frame
// would fault their pages in again each time, at a cost above the detector's.

#include <opencv2/core.hpp>

namespace zkv {

// kept, emptied first when someone else still holds its pixels; write into the result.
inline cv::Mat& reusedMat(cv::Mat& kept) {
    if (kept.u && CV_XADD(&kept.u->refcount, 0) > 1) kept.release();
    return kept;
}

} // namespace zkv

#pragma once
// One decoded picture of a camera, kept as the decoder made it (a reference to its buffer,
// no copy). It is converted to BGR only when a reader takes it, once however many readers
// take it; the buffer goes back to the decoder after that.

#include "gstHandles.h"

#include <zkvFunctions.h>

#include <gst/gst.h>
#include <gst/video/video.h>

#include <memory>
#include <mutex>

#include <opencv2/core.hpp>

// The formats a frame may come in; the pipeline converts anything else into one of them.
constexpr const char* kFrameFormats = "video/x-raw,format={ I420, YV12, NV12, NV21, BGR }";

class TFrame {
public:
    // Null when the sample holds no video buffer.
    static std::shared_ptr<const TFrame> fromSample(GstSample* sample, long long arrivalNs);
    TFrame(const TFrame&) = delete;
    TFrame& operator=(const TFrame&) = delete;

    // The picture as BGR, lent as long as the frame lives; false when it cannot be converted.
    bool describe(zkv::TZKVImage* image) const;

private:
    TFrame() = default;
    const cv::Mat& bgr() const;

    GstVideoInfo mInfo{};
    mutable TGstPtr<GstBuffer> mBuffer; // released once converted
    mutable std::once_flag mConverted;
    mutable cv::Mat mBgr;
    long long mArrivalNs = 0; // CLOCK_MONOTONIC
};

// Plane index of a mapped frame as a matrix over its pixels, rows x cols of the given type.
cv::Mat framePlane(const GstVideoFrame& frame, int index, int rows, int cols, int type);
// Converts a mapped frame of one of kFrameFormats to BGR; false for any other format.
bool convertToBgr(const GstVideoFrame& frame, cv::Mat& bgr);

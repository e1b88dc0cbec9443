/*
 * Keeps a decoded buffer by reference and turns it into BGR on first use. fromSample takes the
 * reference; describe asks bgr, which maps the buffer, lets convertToBgr pick the conversion for
 * its format and then releases it. convertToBgr reads the planes through framePlane, and its
 * result has to own its pixels because the mapping ends right after.
 */
#include "TFrame.h"

#include <zkvReusedMat.h>

#include <opencv2/imgproc.hpp>

#include <cstring>

// The matrix borrows the mapped memory and uses the plane's stride as its row step, so padding is
// skipped; it must not outlive the mapping.
cv::Mat framePlane(const GstVideoFrame& frame, int index, int rows, int cols, int type) {
    return cv::Mat(rows, cols, type, GST_VIDEO_FRAME_PLANE_DATA(&frame, index),
                   size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, index)));
}

namespace {
// True when the three planes already lie as OpenCV takes them: no padding anywhere.
bool isPacked(const GstVideoFrame& frame, int w, int h) {
    // For 640x480 the second plane has to start at byte 307200 and the third at 384000.
    const auto* y = static_cast<const unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    return GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0) == w && GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 1) == w / 2 &&
           GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 2) == w / 2 &&
           GST_VIDEO_FRAME_PLANE_DATA(&frame, 1) == y + size_t(w) * size_t(h) &&
           GST_VIDEO_FRAME_PLANE_DATA(&frame, 2) == y + size_t(w) * size_t(h) * 5 / 4;
}

// OpenCV takes three-plane pictures as one block: the Y rows, then both chroma planes
// packed row after row. The decoder may pad rows and planes; then they are packed here.
// OpenCV needs even sizes; an odd last row or column is left out.
void convertThreePlanes(const GstVideoFrame& frame, int code, cv::Mat& bgr) {
    const int w = GST_VIDEO_FRAME_WIDTH(&frame) & ~1;
    const int h = GST_VIDEO_FRAME_HEIGHT(&frame) & ~1;
    if (w == GST_VIDEO_FRAME_WIDTH(&frame) && h == GST_VIDEO_FRAME_HEIGHT(&frame) && isPacked(frame, w, h)) {
        cv::cvtColor(framePlane(frame, 0, h + h / 2, w, CV_8UC1), bgr, code);
        return;
    }
    // Two chroma planes of w/2 by h/2 fill h/2 more rows of width w: 480 picture rows make 720.
    cv::Mat packed(h + h / 2, w, CV_8UC1);
    framePlane(frame, 0, h, w, CV_8UC1).copyTo(packed.rowRange(0, h));
    unsigned char* chroma = packed.ptr(h);
    for (int p = 1; p <= 2; ++p) {
        const cv::Mat source = framePlane(frame, p, h / 2, w / 2, CV_8UC1);
        // Two chroma rows share one row of packed, so the pointer runs on by w/2; this works
        // because a newly allocated matrix has no gaps between rows.
        for (int r = 0; r < h / 2; ++r, chroma += w / 2)
            std::memcpy(chroma, source.ptr(r), size_t(w / 2));
    }
    cv::cvtColor(packed, bgr, code);
}
} // namespace

bool convertToBgr(const GstVideoFrame& frame, cv::Mat& bgr) {
    const int w = GST_VIDEO_FRAME_WIDTH(&frame);
    const int h = GST_VIDEO_FRAME_HEIGHT(&frame);
    switch (GST_VIDEO_FRAME_FORMAT(&frame)) {
    case GST_VIDEO_FORMAT_BGR:
        framePlane(frame, 0, h, w, CV_8UC3).copyTo(bgr);
        return true;
    case GST_VIDEO_FORMAT_I420:
        convertThreePlanes(frame, cv::COLOR_YUV2BGR_I420, bgr);
        return true;
    case GST_VIDEO_FORMAT_YV12:
        convertThreePlanes(frame, cv::COLOR_YUV2BGR_YV12, bgr);
        return true;
    case GST_VIDEO_FORMAT_NV12:
    case GST_VIDEO_FORMAT_NV21: {
        const int code = GST_VIDEO_FRAME_FORMAT(&frame) == GST_VIDEO_FORMAT_NV12 ? cv::COLOR_YUV2BGR_NV12
                                                                                 : cv::COLOR_YUV2BGR_NV21;
        const int ew = w & ~1;
        const int eh = h & ~1;
        // Chroma comes in interleaved pairs, one two-channel element for each 2x2 pixels, and each
        // plane brings its own stride, so no packing is needed.
        cv::cvtColorTwoPlane(framePlane(frame, 0, eh, ew, CV_8UC1),
                             framePlane(frame, 1, eh / 2, ew / 2, CV_8UC2), bgr, code);
        return true;
    }
    default:
        return false;
    }
}

std::shared_ptr<const TFrame> TFrame::fromSample(GstSample* sample, long long arrivalNs) {
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    std::shared_ptr<TFrame> frame(new TFrame);
    if (!caps || !buffer || !gst_video_info_from_caps(&frame->mInfo, caps)) return nullptr;
    frame->mBuffer.reset(gst_buffer_ref(buffer));
    frame->mArrivalNs = arrivalNs;
    return frame;
}

const cv::Mat& TFrame::bgr() const {
    // Readers that arrive during the conversion wait for it; afterwards mBgr no longer changes and
    // is read without a lock.
    std::call_once(mConverted, [this] {
        GstVideoFrame video;
        if (gst_video_frame_map(&video, &mInfo, mBuffer.get(), GST_MAP_READ)) {
            thread_local cv::Mat converted;
            if (convertToBgr(video, zkv::reusedMat(converted))) mBgr = converted;
            gst_video_frame_unmap(&video);
        }
        // Also runs when mapping or conversion failed: there is no second try, mBgr stays empty
        // and describe returns false from then on.
        mBuffer.reset();
    });
    return mBgr;
}

bool TFrame::describe(zkv::TZKVImage* image) const {
    const cv::Mat& picture = bgr();
    if (picture.empty()) return false;
    image->width = picture.cols;
    image->height = picture.rows;
    image->stride = int(picture.step);
    image->format = zkv::PF_BGR24;
    image->data = picture.data;
    image->arrivalNs = mArrivalNs;
    return true;
}

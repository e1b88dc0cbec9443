/*
 * Turns decoded video frames into BGRx pictures of the window's size and hands them to a small
 * pipeline, an appsrc feeding an ximagesink. open builds and starts that pipeline, resize then
 * fixes the picture format and fetches a buffer pool from the sink, and only after both does draw
 * produce anything. For each frame, draw takes a picture from the pool, or a plain buffer, fills
 * it through drawScaled and pushes it. One mutex guards the source, size, format and pool, so a
 * resize or close waits for a drawing in progress.
 */
#include "TPaneRenderer.h"

#include "TFrame.h"

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>
#include <gst/video/videooverlay.h>

#include <opencv2/imgproc.hpp>

namespace {
// Scales one plane of frame (rows x cols of the frame's own) into target, which keeps its size.
void scalePlane(const GstVideoFrame& frame, int index, int rows, int cols, int type, cv::Mat target) {
    // target is a header over memory the caller owns. Its size and type already match the result,
    // so resize writes into that memory instead of allocating its own.
    cv::resize(framePlane(frame, index, rows, cols, type), target, target.size(), 0, 0, cv::INTER_LINEAR);
}

// frame scaled to the size of bgrx (even sides) and converted into it.
bool drawScaled(const GstVideoFrame& frame, cv::Mat& bgrx) {
    // Chroma planes have half the luma's sides, so an odd last column or row is left out: 641x481
    // is read as 640x480.
    const int w = GST_VIDEO_FRAME_WIDTH(&frame) & ~1;
    const int h = GST_VIDEO_FRAME_HEIGHT(&frame) & ~1;
    const int tw = bgrx.cols;
    const int th = bgrx.rows;
    // Kept per thread between frames; create allocates again only when the size or type changes.
    thread_local cv::Mat yuv;
    switch (GST_VIDEO_FRAME_FORMAT(&frame)) {
    case GST_VIDEO_FORMAT_I420:
    case GST_VIDEO_FORMAT_YV12: {
        // One block as OpenCV takes it: the Y rows, then both chroma planes row after row.
        yuv.create(th + th / 2, tw, CV_8UC1);
        scalePlane(frame, 0, h, w, CV_8UC1, yuv.rowRange(0, th));
        // For a 640x480 target the first chroma plane starts after 480 luma rows and fills 320 x
        // 240 = 76800 bytes; the second follows directly. They keep their index order, and the
        // conversion code picked below tells OpenCV which is U and which V.
        scalePlane(frame, 1, h / 2, w / 2, CV_8UC1, cv::Mat(th / 2, tw / 2, CV_8UC1, yuv.ptr(th)));
        scalePlane(frame, 2, h / 2, w / 2, CV_8UC1,
                   cv::Mat(th / 2, tw / 2, CV_8UC1, yuv.ptr(th) + size_t(tw / 2) * size_t(th / 2)));
        const bool i420 = GST_VIDEO_FRAME_FORMAT(&frame) == GST_VIDEO_FORMAT_I420;
        cv::cvtColor(yuv, bgrx, i420 ? cv::COLOR_YUV2BGRA_I420 : cv::COLOR_YUV2BGRA_YV12);
        return true;
    }
    case GST_VIDEO_FORMAT_NV12:
    case GST_VIDEO_FORMAT_NV21: {
        yuv.create(th + th / 2, tw, CV_8UC1);
        const cv::Mat luma = yuv.rowRange(0, th);
        // U and V alternate here, so they are scaled as two-channel pixels; as single bytes,
        // neighbouring U and V values would blend.
        const cv::Mat chroma(th / 2, tw / 2, CV_8UC2, yuv.ptr(th));
        scalePlane(frame, 0, h, w, CV_8UC1, luma);
        scalePlane(frame, 1, h / 2, w / 2, CV_8UC2, chroma);
        const bool nv12 = GST_VIDEO_FRAME_FORMAT(&frame) == GST_VIDEO_FORMAT_NV12;
        cv::cvtColorTwoPlane(luma, chroma, bgrx, nv12 ? cv::COLOR_YUV2BGRA_NV12 : cv::COLOR_YUV2BGRA_NV21);
        return true;
    }
    case GST_VIDEO_FORMAT_BGR:
        // No chroma planes in this case: the scratch image simply holds the scaled BGR pixels.
        yuv.create(th, tw, CV_8UC3);
        scalePlane(frame, 0, h, w, CV_8UC3, yuv);
        cv::cvtColor(yuv, bgrx, cv::COLOR_BGR2BGRA);
        return true;
    default:
        return false;
    }
}

GstCaps* bgrxCaps(int width, int height) {
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT, width,
                               "height", G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, 0, 1,
                               "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
}

// The sink's buffer pool for pictures of caps, active; null when it offers none.
GstBufferPool* sinkPool(GstElement* source, GstCaps* caps) {
    // The query goes out through the source's pad to its peer, so the sink answers it.
    g_autoptr(GstPad) pad = gst_element_get_static_pad(source, "src");
    g_autoptr(GstQuery) query = gst_query_new_allocation(caps, TRUE);
    if (!gst_pad_peer_query(pad, query) || gst_query_get_n_allocation_pools(query) == 0) return nullptr;
    GstBufferPool* pool = nullptr;
    guint size = 0, least = 0, most = 0;
    gst_query_parse_nth_allocation_pool(query, 0, &pool, &size, &least, &most);
    if (!pool) return nullptr;
    GstStructure* config = gst_buffer_pool_get_config(pool);
    // No upper bound: acquiring never waits on the sink.
    gst_buffer_pool_config_set_params(config, caps, size, 2, 0);
    gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
    // set_config takes over the config structure, so only the pool reference is left to give back
    // on failure.
    if (gst_buffer_pool_set_config(pool, config) && gst_buffer_pool_set_active(pool, TRUE)) return pool;
    gst_object_unref(pool);
    return nullptr;
}
} // namespace

// appsrc ! ximagesink, drawing each picture as it comes.
bool TPaneRenderer::open(intptr_t window, std::string& reason) {
    // Must come before the lock below, since close takes the same non-recursive mutex.
    close();
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* source = gst_element_factory_make("appsrc", nullptr);
    GstElement* sink = gst_element_factory_make("ximagesink", nullptr);
    if (!source || !sink) {
        // Until they are added to the pipeline, the elements have no owner and must be released
        // one by one.
        if (source) gst_object_unref(source);
        if (sink) gst_object_unref(sink);
        gst_object_unref(pipeline);
        reason = "GStreamer elements appsrc and ximagesink are not installed";
        return false;
    }
    gst_bin_add_many(GST_BIN(pipeline), source, sink, nullptr);
    // Newest picture only: one waiting is dropped for the next.
    g_object_set(source, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "max-buffers",
                 guint64(1), nullptr);
    gst_app_src_set_leaky_type(GST_APP_SRC(source), GST_APP_LEAKY_TYPE_DOWNSTREAM);
    g_object_set(sink, "sync", FALSE, "force-aspect-ratio", FALSE, nullptr);
    // Set before the pipeline starts, or the sink would create a window of its own.
    gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), static_cast<guintptr>(window));
    std::lock_guard<std::mutex> lock(mMutex);
    mPipeline.reset(pipeline);
    if (!gst_element_link(source, sink)) {
        mPipeline.reset();
        reason = "the pane's picture branch cannot be linked";
        return false;
    }
    if (!setStateWithin(pipeline, GST_STATE_PLAYING, kStateChangeLimit)) {
        mPipeline.release(kStateChangeLimit);
        reason = "the pane's picture sink did not start in time";
        return false;
    }
    // Set last, because resize and draw take a null source to mean not ready. The pipeline owns
    // the element; this is a borrowed pointer.
    mSource = source;
    return true;
}

// A sink stuck on its display is left to stop by itself.
void TPaneRenderer::close() {
    std::lock_guard<std::mutex> lock(mMutex);
    dropPool();
    mPipeline.release(kStateChangeLimit);
    mSource = nullptr;
    // Clearing the size makes the first resize after a reopen take effect even when the window has
    // not changed.
    mWidth = mHeight = 0;
}

void TPaneRenderer::resize(int width, int height) {
    std::lock_guard<std::mutex> lock(mMutex);
    // OpenCV's colour conversions take even sides only.
    width &= ~1;
    height &= ~1;
    if (!mSource || (width == mWidth && height == mHeight)) return;
    mWidth = width;
    mHeight = height;
    g_autoptr(GstCaps) caps = bgrxCaps(width, height);
    gst_app_src_set_caps(GST_APP_SRC(mSource), caps);
    gst_video_info_from_caps(&mPicture, caps);
    // The old pool's pictures have the former size, so it goes before one for the new caps is
    // requested.
    dropPool();
    mPool = sinkPool(mSource, caps);
}

void TPaneRenderer::dropPool() {
    if (!mPool) return;
    gst_buffer_pool_set_active(mPool, FALSE);
    gst_object_unref(mPool);
    mPool = nullptr;
}

GstBuffer* TPaneRenderer::newPicture() {
    GstBuffer* picture = nullptr;
    // A missing pool or a failed acquire falls through to ordinary memory, at 800x600 a buffer of
    // 800 x 600 x 4 = 1920000 bytes. Either way the caller owns the result.
    if (mPool && gst_buffer_pool_acquire_buffer(mPool, &picture, nullptr) == GST_FLOW_OK) return picture;
    return gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&mPicture), nullptr);
}

void TPaneRenderer::draw(GstSample* sample) {
    std::lock_guard<std::mutex> lock(mMutex);
    GstVideoInfo info;
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!mSource || mWidth < 2 || mHeight < 2 || !caps || !buffer || !gst_video_info_from_caps(&info, caps))
        return;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return;
    GstBuffer* picture = newPicture();
    GstVideoFrame target;
    bool drawn = false;
    if (picture && gst_video_frame_map(&target, &mPicture, picture, GST_MAP_WRITE)) {
        // A header over the mapped picture: size and type equal the conversion's output, so
        // drawScaled writes straight into the buffer.
        cv::Mat bgrx = framePlane(target, 0, mHeight, mWidth, CV_8UC4);
        drawn = drawScaled(frame, bgrx);
        gst_video_frame_unmap(&target);
    }
    gst_video_frame_unmap(&frame);
    // A format drawScaled does not handle leaves drawn false, and the unused picture is released
    // instead of shown.
    if (drawn)
        gst_app_src_push_buffer(GST_APP_SRC(mSource), picture); // takes the buffer
    else if (picture)
        gst_buffer_unref(picture);
}

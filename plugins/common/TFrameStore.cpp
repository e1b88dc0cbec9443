#include "TFrameStore.h"

#include <ctime>
#include <map>

namespace {
int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

std::shared_ptr<const TFrame> TFrame::fromSample(GstSample* sample) {
    std::shared_ptr<TFrame> frame(new TFrame);
    GstVideoInfo info;
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) return nullptr;
    // The mapping holds its own reference to the buffer; the sample itself is left to the
    // sink, which reuses it.
    if (!gst_video_frame_map(&frame->mVideo, &info, buffer, GST_MAP_READ)) return nullptr;
    frame->mMapped = true;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    frame->mArrivalNs = now.tv_sec * 1000000000LL + now.tv_nsec;
    return frame;
}

TFrame::~TFrame() {
    if (mMapped) gst_video_frame_unmap(&mVideo);
}

void TFrame::describe(zkv::TZKVImage* image) const {
    image->width = GST_VIDEO_FRAME_WIDTH(&mVideo);
    image->height = GST_VIDEO_FRAME_HEIGHT(&mVideo);
    image->stride = GST_VIDEO_FRAME_PLANE_STRIDE(&mVideo, 0);
    image->format = zkv::PF_BGR24;
    image->data = static_cast<const unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&mVideo, 0));
    image->arrivalNs = mArrivalNs;
}

void TFrameStore::publish(std::shared_ptr<const TFrame> frame) {
    std::lock_guard<std::mutex> lock(mMutex);
    mLatest.frame = std::move(frame);
    mLatest.seq = mNextSeq++;
    mLastFrameMs = nowMs();
}

void TFrameStore::clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mLatest.frame.reset();
    mLastFrameMs = nowMs();
}

bool TFrameStore::take(zkv::TZKVImage* image) {
    // What each thread took last from each store; holding the frame keeps the pixels lent
    // to the caller valid while it copies them.
    thread_local std::map<const TFrameStore*, TSequenced> taken;
    TSequenced latest;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        latest = mLatest;
    }
    TSequenced& mine = taken[this];
    if (!latest.frame || latest.seq <= mine.seq) return false;
    mine = std::move(latest);
    mine.frame->describe(image);
    return true;
}

std::chrono::milliseconds TFrameStore::sinceLastFrame() const {
    return std::chrono::milliseconds(nowMs() - mLastFrameMs.load());
}

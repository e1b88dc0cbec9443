#include "TFrameStore.h"

#include <map>

namespace {
int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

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
    return mine.frame->describe(image);
}

std::chrono::milliseconds TFrameStore::sinceLastFrame() const {
    return std::chrono::milliseconds(nowMs() - mLastFrameMs.load());
}

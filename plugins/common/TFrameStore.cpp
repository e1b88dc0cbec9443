/*
 * Holds the newest frame under a sequence number; each thread compares it with the number it took
 * last, which take and waitNew find through takenByThisThread.
 */
#include "TFrameStore.h"

namespace {
int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

std::atomic<uint64_t> TFrameStore::sNextSeq{1};

void TFrameStore::publish(std::shared_ptr<const TFrame> frame) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mLatest.frame = std::move(frame);
        mLatest.seq = sNextSeq++;
        mLastFrameMs = nowMs();
    }
    mPublished.notify_all();
}

TFrameStore::TSequenced& TFrameStore::takenByThisThread(const TFrameStore* store) {
    thread_local std::map<const TFrameStore*, TSequenced> taken;
    return taken[store];
}

void TFrameStore::clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    // The number stays, but both readers test the frame pointer too, so an emptied store offers
    // nothing.
    mLatest.frame.reset();
    mLastFrameMs = nowMs();
}

bool TFrameStore::take(zkv::TZKVImage* image) {
    TSequenced latest;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Copies the pointer so that the conversion runs outside the lock and does not hold up
        // publish.
        latest = mLatest;
    }
    TSequenced& mine = takenByThisThread(this);
    if (!latest.frame || latest.seq <= mine.seq) return false;
    // Lets go of the thread's previous frame. A frame that fails to convert counts as taken too.
    mine = std::move(latest);
    return mine.frame->describe(image);
}

bool TFrameStore::waitNew(std::chrono::milliseconds timeout) {
    const uint64_t mine = takenByThisThread(this).seq;
    std::unique_lock<std::mutex> lock(mMutex);
    return mPublished.wait_for(lock, timeout, [&] { return mLatest.frame && mLatest.seq > mine; });
}

std::chrono::milliseconds TFrameStore::sinceLastFrame() const {
    return std::chrono::milliseconds(nowMs() - mLastFrameMs.load());
}

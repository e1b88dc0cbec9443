#include "TClipRecorder.h"

#include "gstSupport.h"

#include <zkvFunctions.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

namespace {
// How often the clip thread looks at what it runs when nothing wakes it sooner.
constexpr auto kPoll = std::chrono::milliseconds(25);

long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

bool isVideoParser(GstElement* element) {
    GstElementFactory* factory = gst_element_get_factory(element);
    const gchar* klass =
        factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
    return klass && std::strstr(klass, "Parser") && std::strstr(klass, "Video");
}
} // namespace

TClipRecorder::~TClipRecorder() {
    finishAll();
}

std::string TClipRecorder::name() const {
    return cameraName(mIndex);
}

void TClipRecorder::watchIfParser(GstElement* element) {
    if (!isVideoParser(element)) return;
    // Every key frame carries its parameter sets, so a clip can begin at any of them.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "config-interval"))
        g_object_set(element, "config-interval", -1, nullptr);
    g_autoptr(GstPad) pad = gst_element_get_static_pad(element, "src");
    if (!pad) return;
    gst_pad_add_probe(
        pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
        &TClipRecorder::onProbe, this, nullptr);
}

void TClipRecorder::noteRestart() {
    std::lock_guard<std::mutex> lock(mMutex);
    mDiscont = true;
}

// Re-timing a clip across an outage would join two scenes as if no time had passed between
// them.
void TClipRecorder::beginStream() {
    std::lock_guard<std::mutex> lock(mMutex);
    mDiscont = true;
    mRing.clear();
    endLocked();
}

GstPadProbeReturn TClipRecorder::onProbe(GstPad*, GstPadProbeInfo* info, gpointer self) {
    auto* recorder = static_cast<TClipRecorder*>(self);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        recorder->takeBuffer(GST_PAD_PROBE_INFO_BUFFER(info));
        return GST_PAD_PROBE_OK;
    }
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        recorder->takeCaps(caps);
    } else if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT || GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
        recorder->noteRestart();
    }
    return GST_PAD_PROBE_OK;
}

// Another format cannot go on in the same file, nor start from the old pre-roll.
void TClipRecorder::takeCaps(GstCaps* caps) {
    std::lock_guard<std::mutex> lock(mMutex);
    mDiscont = true;
    if (mCaps && caps && gst_caps_is_equal(mCaps.get(), caps)) return;
    mCaps.reset(caps ? gst_caps_ref(caps) : nullptr);
    mRing.clear();
    endLocked();
}

void TClipRecorder::takeBuffer(GstBuffer* buffer) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mRing.keeping() && !mWriter && mClosing.empty()) return;
    mRing.push({TGstPtr<GstBuffer>(gst_buffer_ref(buffer)), monotonicNs(),
                !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT), mDiscont});
    mDiscont = false;
    feedLocked();
}

void TClipRecorder::feedLocked() {
    std::string reason;
    if (mWriter && !mWriter->feed(mRing, reason)) dropLocked(reason);
    holdLocked();
}

// The ring keeps what the slowest writer has yet to take.
void TClipRecorder::holdLocked() {
    uint64_t from = mWriter ? mWriter->position() : TClipRing::kNone;
    for (const auto& writer : mClosing)
        from = std::min(from, writer->position());
    mRing.holdFrom(from);
}

void TClipRecorder::dropLocked(const std::string& reason) {
    ++mDropped;
    zkv::APPshowMessage(name() + " clip " + mWriter->path() + " dropped: " + reason + " (" +
                            std::to_string(mDropped) + " dropped so far)",
                        zkv::LK_FAILURE);
    mWriter->drop();
    mClosing.push_back(std::move(mWriter));
    ensureWorkerLocked();
}

void TClipRecorder::keepPreroll(int seconds) {
    std::lock_guard<std::mutex> lock(mMutex);
    mRing.setPreroll(seconds < 0 ? -1 : seconds * 1000000000LL);
}

bool TClipRecorder::start(const std::string& path, int preSeconds) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mCaps) {
        zkv::APPshowMessage(name() + " clip " + path + " not started: no stream yet", zkv::LK_FAILURE);
        return false;
    }
    const uint64_t from = mRing.startOf(monotonicNs() - std::max(preSeconds, 0) * 1000000000LL);
    std::string reason;
    auto writer = TClipWriter::open(path, mCaps.get(), name(), from, mWake, reason);
    if (!writer) {
        ++mDropped;
        zkv::APPshowMessage(name() + " clip " + path + " not started: " + reason, zkv::LK_FAILURE);
        return false;
    }
    endLocked();
    mWriter = std::move(writer);
    ensureWorkerLocked();
    feedLocked();
    return mWriter != nullptr;
}

bool TClipRecorder::end() {
    std::lock_guard<std::mutex> lock(mMutex);
    const bool had = mWriter != nullptr;
    endLocked();
    return had;
}

void TClipRecorder::endLocked() {
    if (!mWriter) return;
    mWriter->finish(mRing.end());
    mClosing.push_back(std::move(mWriter));
    ensureWorkerLocked();
}

bool TClipRecorder::repair(const std::string& partPath, const std::string& clipPath) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mStopping) return false;
    mRepairs.push_back({partPath, clipPath});
    ensureWorkerLocked();
    return true;
}

void TClipRecorder::ensureWorkerLocked() {
    mWake.notify_all();
    if (mWorking || mStopping) return;
    if (mWorker.joinable()) mWorker.join(); // it ended when it ran out of work
    mWorking = true;
    mWorker = std::thread(&TClipRecorder::work, this);
}

void TClipRecorder::finishAll() {
    std::unique_lock<std::mutex> lock(mMutex);
    endLocked();
    // On a disk that keeps up a clip closes in moments; a stop does not wait for a slow one.
    mClosed.wait_for(lock, std::chrono::milliseconds(kStopWaitMs), [this] { return mClosing.empty(); });
    mStopping = true;
    mWake.notify_all();
    std::thread worker = std::move(mWorker);
    lock.unlock();
    if (worker.joinable()) worker.join();
    lock.lock();
    mStopping = false;
}

// The clip thread. Pipelines are built and stopped without the lock, so the streaming thread
// that hands over buffers never waits for them.
void TClipRecorder::work() {
    std::unique_ptr<TClipRepair> repair;
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        std::vector<std::unique_ptr<TClipWriter>> settled = advanceLocked();
        const bool stopping = mStopping;
        lock.unlock();
        for (auto& writer : settled)
            writer->close();
        settled.clear();
        if (repair && stopping) repair->cancel();
        if (repair && (stopping || repair->poll())) repair.reset();
        lock.lock();
        TRepairJob next;
        if (!repair && takeRepairLocked(next)) {
            lock.unlock();
            repair = TClipRepair::begin(next.part, next.clip);
            lock.lock();
        }
        mClosed.notify_all();
        if (!repair && !busyLocked()) break;
        mWake.wait_for(lock, kPoll);
    }
    mWorking = false;
}

// Feeds the clips, lets the ones being closed go on, and hands over those with nothing left
// to write; a stop cuts every clip short.
std::vector<std::unique_ptr<TClipWriter>> TClipRecorder::advanceLocked() {
    if (mStopping) endLocked();
    feedLocked();
    std::vector<std::unique_ptr<TClipWriter>> settled;
    for (auto& writer : mClosing) {
        if (mStopping) writer->stop();
        writer->advance(mRing);
        if (writer->settled()) settled.push_back(std::move(writer));
    }
    mClosing.erase(std::remove(mClosing.begin(), mClosing.end(), nullptr), mClosing.end());
    holdLocked();
    return settled;
}

// A stop leaves the queued repairs for the next start.
bool TClipRecorder::takeRepairLocked(TRepairJob& job) {
    if (mStopping && !mRepairs.empty()) {
        zkv::APPshowMessage(name() + ": " + std::to_string(mRepairs.size()) +
                                " clip repairs not begun before the stop; their part files are left for the "
                                "next start",
                            zkv::LK_NOTICE);
        mRepairs.clear();
    }
    if (mRepairs.empty()) return false;
    job = std::move(mRepairs.front());
    mRepairs.pop_front();
    return true;
}

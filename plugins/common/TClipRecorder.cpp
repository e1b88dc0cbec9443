#include "TClipRecorder.h"

#include "gstSupport.h"

#include <zkvFunctions.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {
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
    if (!mRing.keeping() && !mWriter) return;
    TClipItem item{TGstPtr<GstBuffer>(gst_buffer_ref(buffer)), monotonicNs(),
                   !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT), mDiscont};
    mDiscont = false;
    if (mWriter) feedLocked(item);
    mRing.push(std::move(item));
}

void TClipRecorder::feedLocked(const TClipItem& item) {
    std::string reason;
    if (!mWriter->push(item, reason)) dropLocked(reason);
}

void TClipRecorder::dropLocked(const std::string& reason) {
    ++mDropped;
    zkv::APPshowMessage(name() + " clip " + mWriter->path() + " dropped: " + reason + " (" +
                            std::to_string(mDropped) + " dropped so far)",
                        zkv::LK_FAILURE);
    mWriter->drop();
    mWriter.reset();
}

void TClipRecorder::keepPreroll(int seconds) {
    std::lock_guard<std::mutex> lock(mMutex);
    mRing.setPreroll(seconds < 0 ? -1 : seconds * 1000000000LL);
}

bool TClipRecorder::start(const std::string& path, int preSeconds) {
    std::lock_guard<std::mutex> lock(mMutex);
    reapLocked();
    if (!mCaps) {
        zkv::APPshowMessage(name() + " clip " + path + " not started: no stream yet", zkv::LK_FAILURE);
        return false;
    }
    std::string reason;
    auto writer = TClipWriter::open(path, mCaps.get(), name(), reason);
    if (!writer) {
        ++mDropped;
        zkv::APPshowMessage(name() + " clip " + path + " not started: " + reason, zkv::LK_FAILURE);
        return false;
    }
    endLocked();
    mWriter = std::move(writer);
    for (const TClipItem& item : mRing.since(monotonicNs() - std::max(preSeconds, 0) * 1000000000LL)) {
        feedLocked(item);
        if (!mWriter) return false;
    }
    return true;
}

bool TClipRecorder::end() {
    std::lock_guard<std::mutex> lock(mMutex);
    reapLocked();
    const bool had = mWriter != nullptr;
    endLocked();
    return had;
}

void TClipRecorder::finishAll() {
    std::vector<std::unique_ptr<TClipWriter>> closing;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        endLocked();
        closing.swap(mClosing);
    }
    closing.clear(); // joins the finishing threads
}

void TClipRecorder::endLocked() {
    if (!mWriter) return;
    mWriter->finish();
    mClosing.push_back(std::move(mWriter));
}

void TClipRecorder::reapLocked() {
    mClosing.erase(std::remove_if(mClosing.begin(), mClosing.end(), [](const auto& w) { return w->done(); }),
                   mClosing.end());
}

int TClipRecorder::droppedCount() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mDropped;
}

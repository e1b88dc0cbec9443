#include "TClipWriter.h"

#include <zkvFunctions.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {
// Parser for the writer: it turns byte-stream input into what mp4mux takes.
const char* parserFor(GstCaps* caps) {
    const std::string name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    if (name == "video/x-h264") return "h264parse";
    if (name == "video/x-h265") return "h265parse";
    return nullptr;
}

GstClockTime orderTime(GstBuffer* buffer) {
    return GST_BUFFER_DTS_IS_VALID(buffer) ? GST_BUFFER_DTS(buffer) : GST_BUFFER_PTS(buffer);
}

GstClockTime shifted(GstClockTime t, gint64 shift) {
    if (!GST_CLOCK_TIME_IS_VALID(t)) return t;
    const gint64 out = gint64(t) + shift;
    return out < 0 ? 0 : GstClockTime(out);
}

std::string errorOf(GstMessage* message) {
    g_autoptr(GError) error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    return error ? error->message : "unknown error";
}

constexpr GstClockTime kDefaultFrame = 40 * GST_MSECOND;
} // namespace

std::unique_ptr<TClipWriter> TClipWriter::open(const std::string& path, GstCaps* caps,
                                               const std::string& camera, std::string& reason) {
    std::unique_ptr<TClipWriter> writer(new TClipWriter(path, camera));
    if (!writer->build(caps, reason)) return nullptr;
    return writer;
}

TClipWriter::~TClipWriter() {
    if (mFinisher.joinable()) mFinisher.join();
}

bool TClipWriter::build(GstCaps* caps, std::string& reason) {
    const char* parser = caps && gst_caps_get_size(caps) > 0 ? parserFor(caps) : nullptr;
    if (!parser) {
        reason = "the stream is neither H.264 nor H.265";
        return false;
    }
    // The parser also gives mp4mux what it needs from a byte stream, as RTSP often sends.
    const std::vector<const char*> factories{"appsrc", parser, "mp4mux", "filesink"};
    mPipeline.reset(gst_pipeline_new(nullptr));
    std::vector<GstElement*> elements;
    for (const char* factory : factories) {
        GstElement* element = gst_element_factory_make(factory, nullptr);
        if (!element) {
            reason = std::string("GStreamer element ") + factory + " is not installed";
            return false;
        }
        gst_bin_add(GST_BIN(mPipeline.get()), element);
        if (!elements.empty() && !gst_element_link(elements.back(), element)) {
            reason = std::string("the clip writer cannot link ") + factory;
            return false;
        }
        elements.push_back(element);
    }
    mSource = GST_APP_SRC(elements.front());
    g_object_set(mSource, "caps", caps, "format", GST_FORMAT_TIME, "is-live", FALSE, "block", FALSE,
                 "max-bytes", guint64(0), nullptr);
    g_object_set(elements[2], "fragment-duration", guint(kFragmentMs), nullptr);
    const std::string part = mPath + kClipPartSuffix;
    g_object_set(elements.back(), "location", part.c_str(), "sync", FALSE, "async", FALSE, nullptr);
    if (gst_element_set_state(mPipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        reason = "cannot write " + part + ": " + busError();
        return false;
    }
    return true;
}

std::string TClipWriter::busError() {
    g_autoptr(GstBus) bus = gst_element_get_bus(mPipeline.get());
    g_autoptr(GstMessage) message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    return message ? errorOf(message) : std::string();
}

// Times start at 0 and run on across a seek or a new play of the stream.
GstBuffer* TClipWriter::restamped(const TClipItem& item) {
    GstBuffer* out = gst_buffer_copy(item.buffer.get()); // shares the memory
    const GstClockTime in = orderTime(out);
    if (GST_CLOCK_TIME_IS_VALID(in)) {
        if (!GST_CLOCK_TIME_IS_VALID(mLastIn) || item.discont || in < mLastIn)
            mShift = gint64(mNextOut) - gint64(in);
        mLastIn = in;
    }
    GST_BUFFER_PTS(out) = shifted(GST_BUFFER_PTS(out), mShift);
    GST_BUFFER_DTS(out) = shifted(GST_BUFFER_DTS(out), mShift);
    const GstClockTime end = shifted(in, mShift);
    if (GST_CLOCK_TIME_IS_VALID(end)) {
        const GstClockTime duration =
            GST_BUFFER_DURATION_IS_VALID(out) ? GST_BUFFER_DURATION(out) : kDefaultFrame;
        mNextOut = end + duration;
        mEndOut = std::max(mEndOut, mNextOut);
    }
    return out;
}

bool TClipWriter::push(const TClipItem& item, std::string& reason) {
    if (!mStarted && !item.key) return true; // a clip begins at a key frame
    mStarted = true;
    const std::string error = busError();
    if (!error.empty()) {
        reason = error;
        return false;
    }
    if (gst_app_src_get_current_level_bytes(mSource) > kMaxQueuedBytes) {
        reason = "the disk does not keep up";
        return false;
    }
    if (gst_app_src_push_buffer(mSource, restamped(item)) != GST_FLOW_OK) {
        reason = "the writer stopped";
        return false;
    }
    return true;
}

double TClipWriter::seconds() const {
    return double(mEndOut) / GST_SECOND;
}

void TClipWriter::finish() {
    gst_app_src_end_of_stream(mSource);
    mFinisher = std::thread(&TClipWriter::close, this);
}

void TClipWriter::close() {
    g_autoptr(GstBus) bus = gst_element_get_bus(mPipeline.get());
    g_autoptr(GstMessage) message =
        gst_bus_timed_pop_filtered(bus, kFinishTimeoutMs * GST_MSECOND,
                                   static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    mPipeline.reset();
    const std::string part = mPath + kClipPartSuffix;
    std::string problem;
    if (!message)
        problem = "not closed within " + std::to_string(kFinishTimeoutMs / 1000) + " s";
    else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
        problem = errorOf(message);
    else if (!mStarted)
        problem = "no key frame came";
    else if (std::rename(part.c_str(), mPath.c_str()) != 0)
        problem = std::string("cannot rename: ") + std::strerror(errno);
    if (problem.empty()) {
        char length[32];
        std::snprintf(length, sizeof(length), "%.1f", seconds());
        zkv::APPshowMessage(mCamera + " clip written: " + mPath + " (" + length + " s)", zkv::LK_NOTICE);
    } else {
        unlink(part.c_str());
        zkv::APPshowMessage(mCamera + " clip " + mPath + " lost: " + problem, zkv::LK_FAILURE);
    }
    mDone = true;
}

void TClipWriter::drop() {
    mPipeline.reset();
    unlink((mPath + kClipPartSuffix).c_str());
    mDone = true;
}

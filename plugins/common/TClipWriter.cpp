/*
 * Moves numbered ring items into a GStreamer pipeline and settles what becomes of the resulting
 * file. open builds and starts the pipeline; feed pushes items from mNext on, and finish sets the
 * number to stop at. From there advance keeps feeding, sends end of stream and polls the bus until
 * mOutcome leaves open. close then turns the outcome into a renamed, kept or removed part file.
 * finish has to come before advance, since it starts the clock for the timeout.
 */
#include "TClipWriter.h"

#include <zkvFunctions.h>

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

// Decode times rise from buffer to buffer even where B-frames make presentation times jump back,
// so a fall in this value marks a break in the stream.
GstClockTime orderTime(GstBuffer* buffer) {
    return GST_BUFFER_DTS_IS_VALID(buffer) ? GST_BUFFER_DTS(buffer) : GST_BUFFER_PTS(buffer);
}

GstClockTime shifted(GstClockTime t, gint64 shift) {
    if (!GST_CLOCK_TIME_IS_VALID(t)) return t;
    // GstClockTime is unsigned, so the sum is made signed and held at 0: 30 ms shifted by -50 ms
    // gives 0, not a huge time.
    const gint64 out = gint64(t) + shift;
    return out < 0 ? 0 : GstClockTime(out);
}

std::string errorOf(GstMessage* message) {
    g_autoptr(GError) error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    return error ? error->message : "unknown error";
}

// Called on the writer's streaming thread; only wakes the owner, which feeds.
void onNeedData(GstAppSrc*, guint, gpointer wake) {
    static_cast<std::condition_variable*>(wake)->notify_all();
}

constexpr GstClockTime kDefaultFrame = 40 * GST_MSECOND;
} // namespace

std::unique_ptr<TClipWriter> TClipWriter::open(const std::string& path, GstCaps* caps,
                                               const std::string& camera, uint64_t from,
                                               std::condition_variable& wake, std::string& reason) {
    std::unique_ptr<TClipWriter> writer(new TClipWriter(path, camera, from));
    if (!writer->build(caps, wake, reason)) return nullptr;
    return writer;
}

TClipWriter::~TClipWriter() = default;

bool TClipWriter::build(GstCaps* caps, std::condition_variable& wake, std::string& reason) {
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
        // The bin takes over the element, so an early return leaves nothing to free. Linking needs
        // both elements in the same bin, hence the add first.
        gst_bin_add(GST_BIN(mPipeline.get()), element);
        if (!elements.empty() && !gst_element_link(elements.back(), element)) {
            reason = std::string("the clip writer cannot link ") + factory;
            return false;
        }
        elements.push_back(element);
    }
    mSource = GST_APP_SRC(elements.front());
    // Never blocks the caller; asks for more once half of its queue went to the disk.
    g_object_set(mSource, "caps", caps, "format", GST_FORMAT_TIME, "is-live", FALSE, "block", FALSE,
                 "max-bytes", kQueueBytes, "min-percent", 50u, nullptr);
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = onNeedData;
    gst_app_src_set_callbacks(mSource, &callbacks, &wake, nullptr);
    g_object_set(elements[2], "fragment-duration", guint(kFragmentMs), nullptr);
    const std::string part = mPath + kClipPartSuffix;
    // Without async=FALSE the sink would wait for a first buffer before reaching PLAYING, and none
    // has been pushed yet.
    g_object_set(elements.back(), "location", part.c_str(), "sync", FALSE, "async", FALSE, nullptr);
    if (gst_element_set_state(mPipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        g_autoptr(GstMessage) error = popMessage(GST_MESSAGE_ERROR);
        reason = "cannot write " + part + ": " + (error ? errorOf(error) : std::string());
        return false;
    }
    return true;
}

GstMessage* TClipWriter::popMessage(GstMessageType types) {
    // Does not wait, and throws away the messages ahead of the match. A search for errors alone
    // could lose an EOS, so feed stops searching once end of stream was sent, and advance asks for
    // both kinds.
    g_autoptr(GstBus) bus = gst_element_get_bus(mPipeline.get());
    return gst_bus_pop_filtered(bus, types);
}

// Times start at 0 and run on across a seek or a new play of the stream.
GstBuffer* TClipWriter::restamped(const TClipItem& item) {
    GstBuffer* out = gst_buffer_copy(item.buffer.get()); // shares the memory
    const GstClockTime in = orderTime(out);
    if (GST_CLOCK_TIME_IS_VALID(in)) {
        // A new shift is taken at the first timed buffer, at a discontinuity and when time runs
        // backwards. With a first DTS of 5000 ms the shift is -5000, so a PTS of 5080 becomes 80.
        // If a seek then brings DTS 1000 while mNextOut is 2000, the shift becomes +1000 and the
        // clip goes on at 2000.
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

// Skipped items return true as well, so that feed counts them as read.
bool TClipWriter::push(const TClipItem& item, std::string& reason) {
    if (!mStarted && !item.key) return true; // a clip begins at a key frame
    mStarted = true;
    if (gst_app_src_push_buffer(mSource, restamped(item)) == GST_FLOW_OK) return true;
    reason = "the writer stopped";
    return false;
}

bool TClipWriter::feed(const TClipRing& ring, std::string& reason) {
    if (!needsRing()) return true;
    g_autoptr(GstMessage) error = popMessage(GST_MESSAGE_ERROR);
    if (error) {
        reason = errorOf(error);
        return false;
    }
    if (!ring.holds(mNext)) {
        reason = "the disk does not keep up";
        return false;
    }
    const uint64_t end = std::min(ring.end(), mEnd);
    guint64 queued = gst_app_src_get_current_level_bytes(mSource);
    while (mNext < end && queued < kQueueBytes) {
        // The budget is above zero by the loop's condition. The level is read again after each
        // batch because the pipeline drains the queue meanwhile.
        for (const TClipItem& item : ring.read(mNext, size_t(kQueueBytes - queued))) {
            if (mNext == end) break;
            if (!push(item, reason)) return false;
            ++mNext;
            mProgress = std::chrono::steady_clock::now();
        }
        queued = gst_app_src_get_current_level_bytes(mSource);
    }
    if (mNext == ring.end()) mCaughtUp = true;
    // A long pre-roll may exceed the limit by itself, so the check waits until the writer has
    // caught up once, and it ends when finish sets mEnd. With 7 MiB unread in the ring and 2 MiB
    // queued, 9 exceeds 8 and the clip is given up.
    if (mCaughtUp && mEnd == TClipRing::kNone && ring.bytesFrom(mNext) + queued > kMaxQueuedBytes) {
        reason = "the disk does not keep up";
        return false;
    }
    return true;
}

void TClipWriter::finish(uint64_t end) {
    mEnd = end;
    mProgress = std::chrono::steady_clock::now();
}

void TClipWriter::endOfInput() {
    gst_app_src_end_of_stream(mSource);
    mEosSent = true;
    mProgress = std::chrono::steady_clock::now();
}

void TClipWriter::advance(const TClipRing& ring) {
    if (settled()) return;
    std::string reason;
    if (!feed(ring, reason)) return lose(reason);
    if (!mEosSent && mNext >= mEnd) endOfInput();
    if (mEosSent) {
        g_autoptr(GstMessage) message =
            popMessage(static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) return lose(errorOf(message));
        if (message) {
            mOutcome = TOutcome::written;
            return;
        }
    }
    // Each item read, finish and endOfInput restart this clock, so a slow clip survives while it
    // moves.
    if (std::chrono::steady_clock::now() - mProgress > std::chrono::milliseconds(kFinishTimeoutMs))
        lose("not closed within " + std::to_string(kFinishTimeoutMs / 1000) + " s");
}

void TClipWriter::lose(const std::string& problem) {
    // Overrides an outcome already set, which close relies on when a written clip cannot be
    // renamed.
    mOutcome = TOutcome::lost;
    mProblem = problem;
}

void TClipWriter::drop() {
    if (!settled()) mOutcome = TOutcome::dropped;
}

void TClipWriter::stop() {
    if (!settled()) mOutcome = TOutcome::stopped;
}

double TClipWriter::seconds() const {
    return double(mEndOut) / GST_SECOND;
}

void TClipWriter::close() {
    // The pipeline goes first so that the file is no longer being written when it is renamed or
    // removed; a clip still open here counts as stopped.
    mPipeline.reset();
    stop();
    const std::string part = mPath + kClipPartSuffix;
    // Without a key frame nothing was pushed, so the part file is of no use even after a stop and
    // is removed as lost.
    if (!mStarted && mOutcome != TOutcome::dropped) lose("no key frame came");
    if (mOutcome == TOutcome::written && std::rename(part.c_str(), mPath.c_str()) != 0)
        lose(std::string("cannot rename: ") + std::strerror(errno));
    switch (mOutcome) {
    case TOutcome::written: {
        char length[32];
        std::snprintf(length, sizeof(length), "%.1f", seconds());
        zkv::APPshowMessage(mCamera + " clip written: " + mPath + " (" + length + " s)", zkv::LK_NOTICE);
        return;
    }
    case TOutcome::stopped:
        // Whole up to its last fragment: the next start makes a clip of it.
        zkv::APPshowMessage(mCamera + " clip " + mPath +
                                " was not closed before the stop; its part file is left for the next start",
                            zkv::LK_NOTICE);
        return;
    case TOutcome::lost:
        zkv::APPshowMessage(mCamera + " clip " + mPath + " lost: " + mProblem, zkv::LK_FAILURE);
        [[fallthrough]];
    default:
        unlink(part.c_str());
        return;
    }
}

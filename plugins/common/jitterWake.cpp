/*
 * Walks a pipeline, nested bins included, and starts up to three detached threads for each RTP
 * jitter buffer found. Each thread holds its own reference to the sink pad, so the caller neither
 * waits for the flushes nor has to keep the pipeline for them.
 */
#include "jitterWake.h"

#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

namespace {
// Signals that may go to the timer thread before one reaches the pushing thread.
constexpr int kFlushes = 3;
constexpr auto kFlushSpacing = std::chrono::milliseconds(20);

bool isJitterBuffer(GstElement* element) {
    GstElementFactory* factory = gst_element_get_factory(element);
    return factory && std::strcmp(GST_OBJECT_NAME(factory), "rtpjitterbuffer") == 0;
}

void flushLater(GstPad* pad, int turn) {
    gst_object_ref(pad);
    try {
        std::thread([pad, turn] {
            // Turns 0, 1 and 2 wait 0, 20 and 40 ms.
            std::this_thread::sleep_for(kFlushSpacing * turn);
            gst_pad_send_event(pad, gst_event_new_flush_start());
            gst_object_unref(pad);
        }).detach();
    } catch (const std::system_error&) {
        // No thread took the reference over, so it is dropped here and this flush is left out.
        gst_object_unref(pad);
    }
}
} // namespace

void wakeJitterBuffers(GstElement* pipeline) {
    if (!GST_IS_BIN(pipeline)) return;
    g_autoptr(GstIterator) elements = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        if (isJitterBuffer(element)) {
            g_autoptr(GstPad) pad = gst_element_get_static_pad(element, "sink");
            for (int turn = 0; pad && turn < kFlushes; ++turn)
                flushLater(pad, turn);
        }
        // Drops the reference to the element, so item can take the next one.
        g_value_reset(&item);
    }
    g_value_unset(&item);
}

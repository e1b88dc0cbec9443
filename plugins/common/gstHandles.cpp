#include "gstHandles.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {
// A stop takes tens of milliseconds; one still going after this is held up.
constexpr std::chrono::milliseconds kSlowAfter{300};

struct TDone {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
};

// Changes the state of element, whose reference it takes, on a thread of its own and lets go
// of the reference there; true when that was done within limit. Without a thread to spare it
// waits for the change itself.
bool changeWithin(GstElement* element, GstState state, std::chrono::milliseconds limit,
                  void (*onSlow)(GstElement*)) {
    g_autoptr(GstElement) watched = onSlow ? GST_ELEMENT(gst_object_ref(element)) : nullptr;
    auto done = std::make_shared<TDone>();
    auto change = [element, state, done] {
        gst_element_set_state(element, state);
        gst_object_unref(element);
        {
            std::lock_guard<std::mutex> lock(done->mutex);
            done->done = true;
        }
        done->changed.notify_all();
    };
    try {
        std::thread(change).detach();
    } catch (const std::system_error&) {
        change();
    }
    std::unique_lock<std::mutex> lock(done->mutex);
    const auto finished = [&] { return done->done; };
    if (!watched) return done->changed.wait_for(lock, limit, finished);
    const auto slowAfter = std::min(kSlowAfter, limit / 2);
    if (done->changed.wait_for(lock, slowAfter, finished)) return true;
    lock.unlock();
    onSlow(watched);
    lock.lock();
    return done->changed.wait_for(lock, limit - slowAfter, finished);
}
} // namespace

bool TGstPipeline::release(std::chrono::milliseconds limit, void (*onSlow)(GstElement*)) {
    GstElement* old = std::exchange(mElement, nullptr);
    return !old || changeWithin(old, GST_STATE_NULL, limit, onSlow);
}

bool setStateWithin(GstElement* element, GstState state, std::chrono::milliseconds limit) {
    return changeWithin(GST_ELEMENT(gst_object_ref(element)), state, limit, nullptr);
}

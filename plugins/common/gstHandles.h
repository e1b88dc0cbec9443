#pragma once
// Owners of GStreamer handles kept beyond one scope (members); within a function g_autoptr
// and g_autofree do the same.

#include <gst/gst.h>

#include <chrono>
#include <memory>
#include <utility>

struct TGstUnref {
    void operator()(GstBus* bus) const { gst_object_unref(bus); }
    void operator()(GstBuffer* buffer) const { gst_buffer_unref(buffer); }
    void operator()(GstCaps* caps) const { gst_caps_unref(caps); }
};
template <typename T> using TGstPtr = std::unique_ptr<T, TGstUnref>;

// A pipeline (or any element run on its own): stopped, so its threads end and it lets go of
// devices and windows, before the last reference goes.
class TGstPipeline {
public:
    TGstPipeline() = default;
    explicit TGstPipeline(GstElement* element) : mElement(element) {}
    ~TGstPipeline() { reset(); }
    TGstPipeline(const TGstPipeline&) = delete;
    TGstPipeline& operator=(const TGstPipeline&) = delete;

    GstElement* get() const { return mElement; }
    explicit operator bool() const { return mElement != nullptr; }
    void reset(GstElement* element = nullptr) {
        if (GstElement* old = std::exchange(mElement, element)) {
            gst_element_set_state(old, GST_STATE_NULL);
            gst_object_unref(old);
        }
    }
    // As reset(), but waits at most limit: a pipeline that takes longer to stop is left to
    // stop on a thread of its own, which lets go of it in the end (false). Only for pipelines
    // whose callbacks can no longer reach anything the caller frees. A pipeline still
    // stopping after 300 ms (or half the limit) is handed to onSlow, which may free what
    // holds it up.
    bool release(std::chrono::milliseconds limit, void (*onSlow)(GstElement*) = nullptr);

private:
    GstElement* mElement = nullptr;
};

// How long a pipeline on a camera's path may take to start or to stop before it is given up.
constexpr std::chrono::milliseconds kStateChangeLimit{1500};

// Changes element's state on a thread of its own and waits at most limit for the change to
// return; false when it goes on there (holding its own reference).
bool setStateWithin(GstElement* element, GstState state, std::chrono::milliseconds limit);

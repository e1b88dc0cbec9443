#pragma once
// Owners of GStreamer handles kept beyond one scope (members); within a function g_autoptr
// and g_autofree do the same.

#include <gst/gst.h>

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

private:
    GstElement* mElement = nullptr;
};

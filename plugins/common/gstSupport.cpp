/*
 * Sets up GStreamer once per process, picks the video sink that can open the display, and supplies
 * paths, camera names and text replacement. overlaySinkFactory() calls ensureGstInit() itself
 * before it probes. Its answer is kept for the life of the process, so a display that appears
 * later goes unnoticed.
 */
#include "gstSupport.h"

#include "gstHandles.h"

#include <zkvFunctions.h>

#include <gst/gst.h>

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

void ensureGstInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    });
}

namespace {
// A sink counts as usable when it can open the display (xvimagesink needs the Xv extension).
bool sinkWorks(const char* factory) {
    // The owner sets the sink back to NULL and drops it on return, so a probe leaves nothing open.
    const TGstPipeline sink(gst_element_factory_make(factory, nullptr));
    return sink && gst_element_set_state(sink.get(), GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS;
}
} // namespace

std::string overlaySinkFactory() {
    static std::once_flag once;
    static std::string factory;
    std::call_once(once, [] {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) return;
        ensureGstInit();
        for (const char* candidate : {"xvimagesink", "ximagesink"}) {
            if (sinkWorks(candidate)) {
                factory = candidate;
                break;
            }
        }
        zkv::outPutDebugString("camera render sink: ", factory.empty() ? std::string("none") : factory);
    });
    return factory;
}

std::string pluginFolder() {
    Dl_info info{};
    // Looks up the library holding this very function, which is the plug-in and not the host
    // program.
    if (!dladdr(reinterpret_cast<void*>(&pluginFolder), &info) || !info.dli_fname) return std::string();
    return zkv::extractFilePath(info.dli_fname);
}

std::string cameraName(int index) {
    return "camera" + std::to_string(index + 1);
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    // The search goes on behind the inserted text, so a replacement that contains from cannot
    // loop: "a" to "aa" turns "aba" into "aabaa".
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

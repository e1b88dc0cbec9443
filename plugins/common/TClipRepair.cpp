#include "TClipRepair.h"

#include "gstHandles.h"
#include "gstSupport.h"

#include <zkvFunctions.h>

#include <cstdio>
#include <unistd.h>

namespace {
constexpr int kRepairTimeoutMs = 30000;

std::string remux(const std::string& from, const std::string& to) {
    g_autoptr(GError) error = nullptr;
    TGstPipeline pipeline(
        gst_parse_launch("filesrc name=in ! parsebin ! mp4mux ! filesink name=out", &error));
    if (!pipeline) return error ? error->message : "cannot build the pipeline";
    // Paths go in as properties, never into the pipeline text.
    GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline.get()), "in");
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline.get()), "out");
    g_object_set(in, "location", from.c_str(), nullptr);
    g_object_set(out, "location", to.c_str(), nullptr);
    gst_object_unref(in);
    gst_object_unref(out);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    g_autoptr(GstBus) bus = gst_element_get_bus(pipeline.get());
    g_autoptr(GstMessage) message =
        gst_bus_timed_pop_filtered(bus, kRepairTimeoutMs * GST_MSECOND,
                                   static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (!message) return "not done within " + std::to_string(kRepairTimeoutMs / 1000) + " s";
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) return std::string();
    g_autoptr(GError) failure = nullptr;
    gst_message_parse_error(message, &failure, nullptr);
    return failure ? failure->message : "unknown error";
}
} // namespace

bool repairClip(const std::string& partPath, const std::string& clipPath) {
    ensureGstInit();
    const std::string repaired = clipPath + ".repair";
    std::string problem = remux(partPath, repaired);
    if (problem.empty() && std::rename(repaired.c_str(), clipPath.c_str()) != 0) problem = "cannot rename";
    if (!problem.empty()) {
        unlink(repaired.c_str());
        zkv::APPshowMessage("clip " + partPath + " cannot be repaired: " + problem, zkv::LK_FAILURE);
        return false;
    }
    unlink(partPath.c_str());
    return true;
}

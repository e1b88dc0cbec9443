// Simulated camera: plays the video file named by the parameter "SimulateVidio<index>" in an
// endless loop at the file's own frame rate.

#include <TGstCamera.h>
#include <cameraPluginExports.h>
#include <entryGuard.h>
#include <gstSupport.h>

namespace {
std::string fileUri(const std::string& path) {
    ensureGstInit();
    g_autofree gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
    return uri ? uri : "";
}

bool play(intptr_t windowHandle, int index) {
    TGstCamera* camera = cameraSlot(index);
    if (!camera) {
        zkv::APPshowMessage("simulated camera: no camera slot " + std::to_string(index), zkv::LK_FAILURE);
        return false;
    }
    const std::string key = "SimulateVidio" + std::to_string(index);
    std::string path;
    if (!zkv::APPgetParamString(key, path) || path.empty()) {
        zkv::APPshowMessage(cameraName(index) + ": no video file set (" + key + ")", zkv::LK_FAILURE);
        return false;
    }
    TStreamSource source;
    source.uri = fileUri(path);
    source.description = path;
    // A missing or deleted file counts as a camera that is away: it plays once it is back.
    source.localFile = path;
    return camera->open(source, windowHandle);
}
} // namespace

bool RealPlay(const char*, const char*, const char*, intptr_t windowHandle, int, int, int index) noexcept {
    return guardEntry(kRealPlayName, index, [windowHandle, index] { return play(windowHandle, index); });
}

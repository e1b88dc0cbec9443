// Simulated camera: plays the video file named by the parameter "SimulateVidio<index>" in an
// endless loop at the file's own frame rate.

#include <TGstCamera.h>
#include <cameraPluginApi.h>
#include <gstSupport.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Empty when the file can be played, else why not.
std::string fileProblem(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (access(path.c_str(), R_OK) != 0) return std::strerror(errno);
    return std::string();
}

std::string fileUri(const std::string& path) {
    ensureGstInit();
    gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
    std::string text = uri ? uri : "";
    g_free(uri);
    return text;
}
} // namespace

bool RealPlay(const char*, const char*, const char*, intptr_t windowHandle, int, int, int index) {
    TGstCamera* camera = cameraSlot(index);
    if (!camera) {
        zkv::APPshowMessage("simulated camera: no camera slot " + std::to_string(index), 1);
        return false;
    }
    const std::string key = "SimulateVidio" + std::to_string(index);
    std::string path;
    if (!zkv::APPgetParamString(key, path) || path.empty()) {
        zkv::APPshowMessage(cameraName(index) + ": no video file set (" + key + ")", 1);
        return false;
    }
    const std::string problem = fileProblem(path);
    if (!problem.empty()) {
        zkv::APPshowMessage(cameraName(index) + " cannot play " + path + ": " + problem, 1);
        return false;
    }
    TStreamSource source;
    source.uri = fileUri(path);
    source.description = path;
    return camera->open(source, windowHandle);
}

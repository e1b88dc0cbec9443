// A camera plug-in for the window tests: it plays nothing and records every call, so a
// test sees which cameras the windows and the control thread opened or closed, and with
// which window.
#include "cameraPluginApi.h"

#include <cstring>
#include <mutex>
#include <string>

namespace {
std::mutex callsMutex;
std::string calls;
bool playing[4] = {};

bool validIndex(int index) {
    return index >= 0 && index < 4;
}
} // namespace

extern "C" {

bool GetCameraStatus(int index) {
    std::lock_guard<std::mutex> lock(callsMutex);
    return validIndex(index) && playing[index];
}

bool RealPlay(const char*, const char*, const char*, intptr_t windowHandle, int, int, int index) {
    std::lock_guard<std::mutex> lock(callsMutex);
    calls += "RealPlay " + std::to_string(index) + " " + std::to_string(windowHandle) + "\n";
    if (validIndex(index)) playing[index] = true;
    return validIndex(index);
}

bool ClosePlay(int index) {
    std::lock_guard<std::mutex> lock(callsMutex);
    calls += "ClosePlay " + std::to_string(index) + "\n";
    if (validIndex(index)) playing[index] = false;
    return true;
}

bool GetImage(zkv::TZKVImage*, int) {
    return false;
}

// Copies the calls recorded so far (one per line) into out and forgets them.
ZKV_PLUGIN_EXPORT int fakeCameraTakeCalls(char* out, int size) {
    std::lock_guard<std::mutex> lock(callsMutex);
    const int n = static_cast<int>(std::min<size_t>(calls.size(), size_t(size > 0 ? size - 1 : 0)));
    std::memcpy(out, calls.data(), size_t(n));
    if (size > 0) out[n] = 0;
    calls.clear();
    return n;
}

ZKV_PLUGIN_EXPORT void fakeCameraSetPlaying(int index, bool on) {
    std::lock_guard<std::mutex> lock(callsMutex);
    if (validIndex(index)) playing[index] = on;
}
}

// A camera plug-in for the window tests: it records every call, so a test sees which cameras
// the windows and the control thread opened or closed, with which window and address. It gives
// pictures only when asked to: small ones that change with every call.
#include "cameraPluginApi.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

namespace {
std::mutex callsMutex;
std::string calls;
bool playing[4] = {};
std::string lastOpen[4]; // "address resolution" of the last RealPlay
bool framesOn = false;

bool validIndex(int index) {
    return index >= 0 && index < 4;
}

// Copies text into out as a terminated string, cut to fit; returns the length copied.
int copyOut(const std::string& text, char* out, int size) {
    const int n = static_cast<int>(std::min<size_t>(text.size(), size_t(size > 0 ? size - 1 : 0)));
    std::memcpy(out, text.data(), size_t(n));
    if (size > 0) out[n] = 0;
    return n;
}
} // namespace

extern "C" {

bool GetCameraStatus(int index) {
    std::lock_guard<std::mutex> lock(callsMutex);
    return validIndex(index) && playing[index];
}

bool RealPlay(const char*, const char*, const char* ip, intptr_t windowHandle, int resolution, int,
              int index) {
    std::lock_guard<std::mutex> lock(callsMutex);
    calls += "RealPlay " + std::to_string(index) + " " + std::to_string(windowHandle) + "\n";
    if (!validIndex(index)) return false;
    playing[index] = true;
    lastOpen[index] = std::string(ip) + " " + std::to_string(resolution);
    return true;
}

bool ClosePlay(int index) {
    std::lock_guard<std::mutex> lock(callsMutex);
    calls += "ClosePlay " + std::to_string(index) + "\n";
    if (validIndex(index)) playing[index] = false;
    return true;
}

// Each calling thread gets pixels of its own, lent until its next call.
bool GetImage(zkv::TZKVImage* image, int index) {
    {
        std::lock_guard<std::mutex> lock(callsMutex);
        if (!framesOn || !validIndex(index) || !playing[index]) return false;
    }
    constexpr int kWidth = 160, kHeight = 120;
    thread_local unsigned char pixels[kWidth * kHeight * 3];
    thread_local unsigned char tick = 0;
    ++tick;
    for (int i = 0; i < kWidth * kHeight * 3; ++i)
        pixels[i] = static_cast<unsigned char>(i * 7 + tick);
    image->width = kWidth;
    image->height = kHeight;
    image->stride = kWidth * 3;
    image->format = zkv::PF_BGR24;
    image->data = pixels;
    image->arrivalNs = 0;
    return true;
}

// Copies the calls recorded so far (one per line) into out and forgets them.
ZKV_PLUGIN_EXPORT int fakeCameraTakeCalls(char* out, int size) {
    std::lock_guard<std::mutex> lock(callsMutex);
    const int n = copyOut(calls, out, size);
    calls.clear();
    return n;
}

ZKV_PLUGIN_EXPORT void fakeCameraSetPlaying(int index, bool on) {
    std::lock_guard<std::mutex> lock(callsMutex);
    if (validIndex(index)) playing[index] = on;
}

// Copies "address resolution" of camera index's last RealPlay into out; returns its length.
ZKV_PLUGIN_EXPORT int fakeCameraLastOpen(int index, char* out, int size) {
    std::lock_guard<std::mutex> lock(callsMutex);
    return copyOut(validIndex(index) ? lastOpen[index] : std::string(), out, size);
}

ZKV_PLUGIN_EXPORT void fakeCameraSetFrames(bool on) {
    std::lock_guard<std::mutex> lock(callsMutex);
    framesOn = on;
}
}

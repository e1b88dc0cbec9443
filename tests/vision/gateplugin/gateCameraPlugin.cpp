// A camera plug-in for the control-thread tests: RealPlay waits at a gate the test opens,
// calls are counted, and frames are a picture the test chooses (or plain grey).
#include "cameraPluginApi.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace {
constexpr int kCameras = 4;
std::mutex mutex;
std::condition_variable gateChanged;
bool gateOpen = true;
int failIndex = -1;
bool playing[kCameras] = {};
int realPlayCalls[kCameras] = {};
int closePlayCalls[kCameras] = {};
intptr_t lastHandle[kCameras] = {};
cv::Mat picture(48, 64, CV_8UC3, cv::Scalar(128, 128, 128));
std::atomic<long long> framesServed{0};
thread_local cv::Mat lent; // the pixels stay valid until this thread's next call

bool validIndex(int index) { return index >= 0 && index < kCameras; }
} // namespace

extern "C" {

ZKV_PLUGIN_EXPORT bool GetCameraStatus(int index) {
    std::lock_guard<std::mutex> lock(mutex);
    return validIndex(index) && playing[index];
}

ZKV_PLUGIN_EXPORT bool RealPlay(const char*, const char*, const char*, intptr_t handle, int, int, int index) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!validIndex(index)) return false;
    ++realPlayCalls[index];
    lastHandle[index] = handle;
    gateChanged.wait_for(lock, std::chrono::seconds(20), [] { return gateOpen; });
    if (index == failIndex) return false;
    playing[index] = true;
    return true;
}

ZKV_PLUGIN_EXPORT bool ClosePlay(int index) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!validIndex(index)) return false;
    ++closePlayCalls[index];
    const bool was = playing[index];
    playing[index] = false;
    return was;
}

ZKV_PLUGIN_EXPORT bool GetImage(zkv::TZKVImage* image, int index) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!validIndex(index) || !playing[index]) return false;
    lent = picture.clone();
    image->width = lent.cols;
    image->height = lent.rows;
    image->stride = int(lent.step);
    image->format = zkv::PF_BGR24;
    image->data = lent.data;
    ++framesServed;
    return true;
}

// Test controls.
ZKV_PLUGIN_EXPORT void gateReset() {
    std::lock_guard<std::mutex> lock(mutex);
    gateOpen = true;
    failIndex = -1;
    for (int i = 0; i < kCameras; ++i) {
        playing[i] = false;
        realPlayCalls[i] = closePlayCalls[i] = 0;
        lastHandle[i] = 0;
    }
    picture = cv::Mat(48, 64, CV_8UC3, cv::Scalar(128, 128, 128));
}

ZKV_PLUGIN_EXPORT void gateSetOpen(bool open) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        gateOpen = open;
    }
    gateChanged.notify_all();
}

ZKV_PLUGIN_EXPORT void gateSetFailIndex(int index) {
    std::lock_guard<std::mutex> lock(mutex);
    failIndex = index;
}

ZKV_PLUGIN_EXPORT bool gateSetPicture(const char* path) {
    cv::Mat read = cv::imread(path, cv::IMREAD_COLOR);
    std::lock_guard<std::mutex> lock(mutex);
    if (read.empty()) return false;
    picture = read;
    return true;
}

ZKV_PLUGIN_EXPORT int gateRealPlayCalls(int index) {
    std::lock_guard<std::mutex> lock(mutex);
    return realPlayCalls[index];
}

ZKV_PLUGIN_EXPORT int gateClosePlayCalls(int index) {
    std::lock_guard<std::mutex> lock(mutex);
    return closePlayCalls[index];
}

ZKV_PLUGIN_EXPORT intptr_t gateLastHandle(int index) {
    std::lock_guard<std::mutex> lock(mutex);
    return lastHandle[index];
}

ZKV_PLUGIN_EXPORT long long gateFramesServed() { return framesServed.load(); }
}

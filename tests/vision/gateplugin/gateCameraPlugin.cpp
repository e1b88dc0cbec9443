// A camera plug-in for the control-thread tests: RealPlay waits at a gate the test opens,
// calls are counted, and frames are a picture the test chooses. By default the picture is
// textured and live (one pixel changes every frame, as a camera's clock overlay does), so
// the detection thread never takes it for a covered or frozen camera.
#include "cameraPluginApi.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace {
cv::Mat texturedPicture() {
    cv::Mat out(48, 64, CV_8UC3);
    cv::RNG(48064).fill(out, cv::RNG::UNIFORM, 0, 256);
    return out;
}

constexpr int kCameras = 4;
constexpr auto kLongestWait = std::chrono::seconds(20); // a forgotten gate never hangs a test
std::mutex mutex;
std::condition_variable gateChanged;
bool gateOpen = true;
bool imagesHeld = false; // GetImage waits while set
bool framesOn = true;    // GetImage has a frame to give
bool live = true;        // every frame differs from the one before
int failIndex = -1;
bool playing[kCameras] = {};
int realPlayCalls[kCameras] = {};
int closePlayCalls[kCameras] = {};
intptr_t lastHandle[kCameras] = {};
cv::Mat picture = texturedPicture();
std::atomic<long long> framesServed{0};
thread_local cv::Mat lent; // the pixels stay valid until this thread's next call

bool validIndex(int index) {
    return index >= 0 && index < kCameras;
}

// Counts frames in the first pixel, so no two frames in a row are the same bits.
void stampFrame(cv::Mat& frame, long long number) {
    cv::Vec3b& first = frame.at<cv::Vec3b>(0, 0);
    first[0] = uchar(number);
    first[1] = uchar(number >> 8);
}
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
    gateChanged.wait_for(lock, kLongestWait, [] { return gateOpen; });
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
    std::unique_lock<std::mutex> lock(mutex);
    gateChanged.wait_for(lock, kLongestWait, [] { return !imagesHeld; });
    if (!validIndex(index) || !playing[index] || !framesOn) return false;
    lent = picture.clone();
    const long long number = ++framesServed;
    if (live) stampFrame(lent, number);
    image->width = lent.cols;
    image->height = lent.rows;
    image->stride = int(lent.step);
    image->format = zkv::PF_BGR24;
    image->data = lent.data;
    return true;
}

// Test controls.
ZKV_PLUGIN_EXPORT void gateReset() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        gateOpen = true;
        imagesHeld = false;
        framesOn = true;
        live = true;
        failIndex = -1;
        for (int i = 0; i < kCameras; ++i) {
            playing[i] = false;
            realPlayCalls[i] = closePlayCalls[i] = 0;
            lastHandle[i] = 0;
        }
        picture = texturedPicture();
    }
    gateChanged.notify_all();
}

ZKV_PLUGIN_EXPORT void gateSetOpen(bool open) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        gateOpen = open;
    }
    gateChanged.notify_all();
}

ZKV_PLUGIN_EXPORT void gateHoldImages(bool hold) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        imagesHeld = hold;
    }
    gateChanged.notify_all();
}

ZKV_PLUGIN_EXPORT void gateSetFrames(bool on) {
    std::lock_guard<std::mutex> lock(mutex);
    framesOn = on;
}

ZKV_PLUGIN_EXPORT void gateSetLive(bool on) {
    std::lock_guard<std::mutex> lock(mutex);
    live = on;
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

// BGR pixels of any size, copied.
ZKV_PLUGIN_EXPORT bool gateSetPixels(const unsigned char* bgr, int width, int height, int stride) {
    if (!bgr || width < 1 || height < 1 || stride < 3 * width) return false;
    const cv::Mat given(height, width, CV_8UC3, const_cast<unsigned char*>(bgr), size_t(stride));
    std::lock_guard<std::mutex> lock(mutex);
    picture = given.clone();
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

ZKV_PLUGIN_EXPORT long long gateFramesServed() {
    return framesServed.load();
}
}

// A camera plug-in for the loader's tests. It records its calls in the parameter store and
// is steered through it:
//   "TestPlugin.realPlay"  last RealPlay call: kind|account|password|ip|handle|res|agreement|index
//   "TestPlugin.throw"     "1": RealPlay throws
//   "TestPlugin.throwImage" "1": GetImage throws
//   "TestPlugin.frame"     "1": GetImage hands out a 4 x 2 BGR frame
// and, for tests that run the whole program, by the environment:
//   TEST_PLUGIN_HANG_GET_IMAGE  set: GetImage never returns, as a camera SDK stuck in a call
// Built once per brand folder (TEST_PLUGIN_KIND) and once without GetImage. It stands for a
// plug-in of another maker, which may let exceptions out: hence no noexcept declarations.

#include <cameraPluginApi.h>
#include <zkvFunctions.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <stdexcept>
#include <string>

namespace {
std::atomic<bool> playing[4];

bool param(const char* key, const char* value) {
    std::string text;
    return zkv::APPgetParamString(key, text) && text == value;
}

bool validIndex(int index) {
    return index >= 0 && index < 4;
}
} // namespace

extern "C" {

ZKV_PLUGIN_EXPORT bool GetCameraStatus(int index) {
    return validIndex(index) && playing[index];
}

ZKV_PLUGIN_EXPORT bool RealPlay(const char* account, const char* password, const char* ip,
                                intptr_t windowHandle, int resolution, int agreementType, int index) {
    if (param("TestPlugin.throw", "1")) throw std::runtime_error("camera refused");
    zkv::APPaddOrSetParamString("TestPlugin.realPlay",
                                std::string(TEST_PLUGIN_KIND) + "|" + account + "|" + password + "|" + ip +
                                    "|" + std::to_string(static_cast<long long>(windowHandle)) + "|" +
                                    std::to_string(resolution) + "|" + std::to_string(agreementType) + "|" +
                                    std::to_string(index));
    if (!validIndex(index)) return false;
    playing[index] = true;
    return true;
}

ZKV_PLUGIN_EXPORT bool ClosePlay(int index) {
    return validIndex(index) && playing[index].exchange(false);
}

#ifndef TEST_PLUGIN_WITHOUT_GET_IMAGE
ZKV_PLUGIN_EXPORT bool GetImage(zkv::TZKVImage* image, int) {
    // Rows padded to 16 bytes, so the stride differs from width * 3.
    static const unsigned char pixels[2 * 16] = {1, 2, 3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 0,  0,
                                                 0, 0, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    if (std::getenv("TEST_PLUGIN_HANG_GET_IMAGE"))
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    if (param("TestPlugin.throwImage", "1")) throw std::runtime_error("frame lost");
    if (!param("TestPlugin.frame", "1")) return false;
    image->width = 4;
    image->height = 2;
    image->stride = 16;
    image->format = zkv::PF_BGR24;
    image->data = pixels;
    image->arrivalNs = 12345;
    return true;
}
#endif
}

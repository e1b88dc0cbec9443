#pragma once
// The four entry points every camera plug-in exports with C linkage, shared by the plug-ins
// (which define them) and the loader (which resolves them by name), so both sides agree on
// the signatures.

#include "TZKVImage.h"

#include <cstdint>

#define ZKV_PLUGIN_EXPORT __attribute__((visibility("default")))

extern "C" {
// True while live play of camera index (0-3) is open.
ZKV_PLUGIN_EXPORT bool GetCameraStatus(int index);
// Starts live play and renders it into the native window windowHandle (0: no rendering).
ZKV_PLUGIN_EXPORT bool RealPlay(const char* account, const char* password, const char* ip,
                                intptr_t windowHandle, int resolution, int agreementType, int index);
ZKV_PLUGIN_EXPORT bool ClosePlay(int index);
// Fills image with the newest frame of camera index; the pixels stay valid until this
// thread's next GetImage call for the same camera.
ZKV_PLUGIN_EXPORT bool GetImage(zkv::TZKVImage* image, int index);
}

using GetCameraStatusFunc = decltype(&GetCameraStatus);
using RealPlayFunc = decltype(&RealPlay);
using ClosePlayFunc = decltype(&ClosePlay);
using GetImageFunc = decltype(&GetImage);

// Exported names, looked up exactly as written.
constexpr const char* GET_CAMERA_STATUS_NAME = "GetCameraStatus";
constexpr const char* REAL_PLAY_NAME = "RealPlay";
constexpr const char* CLOSE_PLAY_NAME = "ClosePlay";
constexpr const char* GET_IMAGE_NAME = "GetImage";

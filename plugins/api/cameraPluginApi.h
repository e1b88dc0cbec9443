#pragma once
// The four entry points every camera plug-in exports with C linkage, as the loader resolves
// them by name and calls them. A plug-in of another maker may throw through them, so these
// types promise nothing (this project's plug-ins do: cameraPluginExports.h).

#include "TZKVImage.h"

#include <cstdint>

#define ZKV_PLUGIN_EXPORT __attribute__((visibility("default")))

// True while live play of camera index (0-3) is open.
using GetCameraStatusFunc = bool (*)(int index);
// Starts live play and renders it into the native window windowHandle (0: no rendering).
using RealPlayFunc = bool (*)(const char* account, const char* password, const char* ip,
                              intptr_t windowHandle, int resolution, int agreementType, int index);
// Ends live play. The host may call it from another thread while RealPlay of the same camera
// still waits for the camera, to end that wait (its stop); RealPlay then returns false.
using ClosePlayFunc = bool (*)(int index);
// Fills image with the newest frame of camera index; the pixels stay valid until this
// thread's next GetImage call for the same camera.
using GetImageFunc = bool (*)(zkv::TZKVImage* image, int index);

// Optional: which of the camera's streams feeds GetImage and which the window shows, taken by
// the next RealPlay of camera index. A plug-in without it plays one stream for both.
enum TZKVStream { ZKV_STREAM_MAIN = 0, ZKV_STREAM_SUB = 1 };
using SetPlayStreamsFunc = bool (*)(int index, int detectStream, int displayStream);

// Optional: waits up to timeoutMs until camera index has a frame the calling thread's
// GetImage has not returned yet; true then. Lets the host take each frame as it comes instead
// of polling. A plug-in without it is polled.
using WaitImageFunc = bool (*)(int index, int timeoutMs);

// Exported names, looked up exactly as written.
constexpr const char* kGetCameraStatusName = "GetCameraStatus";
constexpr const char* kRealPlayName = "RealPlay";
constexpr const char* kClosePlayName = "ClosePlay";
constexpr const char* kGetImageName = "GetImage";
constexpr const char* kSetPlayStreamsName = "SetPlayStreams";
constexpr const char* kWaitImageName = "WaitImage";

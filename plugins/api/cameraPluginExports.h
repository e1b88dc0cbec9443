#pragma once
// The entry points as this project's plug-ins define them: nothing escapes them, since the
// host calls them through a C interface; a failure is their false result.

#include "cameraPluginApi.h"

#include <type_traits>

extern "C" {
ZKV_PLUGIN_EXPORT bool GetCameraStatus(int index) noexcept;
ZKV_PLUGIN_EXPORT bool RealPlay(const char* account, const char* password, const char* ip,
                                intptr_t windowHandle, int resolution, int agreementType, int index) noexcept;
ZKV_PLUGIN_EXPORT bool ClosePlay(int index) noexcept;
ZKV_PLUGIN_EXPORT bool GetImage(zkv::TZKVImage* image, int index) noexcept;
ZKV_PLUGIN_EXPORT bool WaitImage(int index, int timeoutMs) noexcept;
}

// The loader's types and these definitions agree on every signature.
static_assert(std::is_convertible_v<decltype(&GetCameraStatus), GetCameraStatusFunc>);
static_assert(std::is_convertible_v<decltype(&RealPlay), RealPlayFunc>);
static_assert(std::is_convertible_v<decltype(&ClosePlay), ClosePlayFunc>);
static_assert(std::is_convertible_v<decltype(&GetImage), GetImageFunc>);
static_assert(std::is_convertible_v<decltype(&WaitImage), WaitImageFunc>);

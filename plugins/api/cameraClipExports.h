/*
 * Declares the four clip functions with C linkage and default visibility, so a host can look them
 * up by plain name, and checks their signatures at compile time.
 */
#pragma once
// The clip entry points as this project's plug-ins define them (see cameraPluginExports.h).

#include "cameraClipApi.h"

#include <type_traits>

extern "C" {
ZKV_PLUGIN_EXPORT bool KeepClipPreroll(int preSeconds, int index) noexcept;
ZKV_PLUGIN_EXPORT bool StartClip(const char* path, int preSeconds, int index) noexcept;
ZKV_PLUGIN_EXPORT bool EndClip(int index) noexcept;
ZKV_PLUGIN_EXPORT bool RepairClip(const char* partPath, const char* clipPath, int index) noexcept;
}

// Convertible, not same: a noexcept function's pointer converts to the plain pointer type but
// differs from it.
static_assert(std::is_convertible_v<decltype(&KeepClipPreroll), KeepClipPrerollFunc>);
static_assert(std::is_convertible_v<decltype(&StartClip), StartClipFunc>);
static_assert(std::is_convertible_v<decltype(&EndClip), EndClipFunc>);
static_assert(std::is_convertible_v<decltype(&RepairClip), RepairClipFunc>);

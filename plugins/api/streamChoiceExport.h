#pragma once
// The optional stream-choice entry point as the network camera plug-ins define it.

#include "cameraPluginApi.h"

#include <type_traits>

extern "C" {
ZKV_PLUGIN_EXPORT bool SetPlayStreams(int index, int detectStream, int displayStream) noexcept;
}

static_assert(std::is_convertible_v<decltype(&SetPlayStreams), SetPlayStreamsFunc>);

#pragma once
// Optional entry points of a camera plug-in that records event clips: the compressed stream
// as it came, written to MP4 without decoding. A plug-in without them records no clips.

#include "cameraPluginApi.h"

// Keeps the last preSeconds (0-30; plus one key-frame interval) of camera index's compressed
// stream in memory, from now on; a negative value stops keeping and frees it.
using KeepClipPrerollFunc = bool (*)(int preSeconds, int index);
// Starts writing camera index to path (a new .mp4 file; written as path + ".part" and
// renamed on close), beginning at the last key frame at or before preSeconds ago. A clip
// already running ends where the new one begins. False when no stream is at hand.
using StartClipFunc = bool (*)(const char* path, int preSeconds, int index);
// Ends the running clip of camera index; it is finished and renamed on its own thread.
using EndClipFunc = bool (*)(int index);
// Writes the part file a killed process left (partPath) anew as a whole clip at clipPath,
// without decoding, and removes the part file; false, leaving both, when it cannot.
using RepairClipFunc = bool (*)(const char* partPath, const char* clipPath);

constexpr const char* kKeepClipPrerollName = "KeepClipPreroll";
constexpr const char* kStartClipName = "StartClip";
constexpr const char* kEndClipName = "EndClip";
constexpr const char* kRepairClipName = "RepairClip";
// What a clip file is called while it is written.
constexpr const char* kClipPartSuffix = ".part";

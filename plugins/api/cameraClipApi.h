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
// Queues the part file a killed process left (partPath) to be written anew as a whole clip at
// clipPath, without decoding, on camera index's clip thread, and returns at once (false when
// it cannot be queued). There the part file is removed once the clip is in place, removed at
// once when it holds no picture, renamed to clipPath + ".broken" when it cannot be repaired,
// and left as it is when ClosePlay(index) stops the repair; each with a log line.
using RepairClipFunc = bool (*)(const char* partPath, const char* clipPath, int index);

constexpr const char* kKeepClipPrerollName = "KeepClipPreroll";
constexpr const char* kStartClipName = "StartClip";
constexpr const char* kEndClipName = "EndClip";
constexpr const char* kRepairClipName = "RepairClip";
// What a clip file is called while it is written.
constexpr const char* kClipPartSuffix = ".part";
// What a part file that cannot be repaired is called, after the clip's name.
constexpr const char* kClipBrokenSuffix = ".broken";

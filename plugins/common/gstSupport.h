#pragma once
// Helpers shared by the camera plug-ins: GStreamer set-up, where the plug-in lives, texts.

#include <string>

// Initialises GStreamer once per process (the host may have done it already).
void ensureGstInit();
// Factory of a sink that can draw into a foreign X window, or "" when there is no display.
std::string overlaySinkFactory();
// Folder of the plug-in library these functions are linked into, with trailing "/".
std::string pluginFolder();
// "camera<n>" with the number shown to users (index + 1).
std::string cameraName(int index);
// Replaces every occurrence of from (not empty) in text.
void replaceAll(std::string& text, const std::string& from, const std::string& to);

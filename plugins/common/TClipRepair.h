#pragma once
// A clip whose writer was killed is fragmented MP4 cut anywhere, with a header that knows
// only its first fragment. Muxed again (filesrc ! parsebin ! mp4mux, nothing decoded), it
// becomes an ordinary MP4 of every whole picture it holds.

#include <string>

// Writes partPath anew to clipPath (through "<clipPath>.repair") and removes partPath; false,
// with a log line, leaving partPath as it was, when that fails.
bool repairClip(const std::string& partPath, const std::string& clipPath);

#pragma once
// Clips a killed run left as part files. The monitor picks them out by name and hands each to
// the camera plug-in, which writes it anew as a whole clip on a thread of its own (removing one
// without a picture, setting aside one it cannot repair); nothing here waits for that.

#include <functional>
#include <string>

// Hands a part file over to be written anew as the clip at clipPath; false when it cannot.
using TClipHandOver = std::function<bool(const std::string& partPath, const std::string& clipPath)>;

// Hands over the part files of the monitor's own clip names in folder that were last written
// before beforeNs (CLOCK_REALTIME, so none a clip of this run is writing): regular files only,
// never through a link. Returns how many it handed over.
int handOverClipLeftovers(const std::string& folder, long long beforeNs, const TClipHandOver& handOver);
// When this run began, CLOCK_REALTIME.
long long runStartNs();

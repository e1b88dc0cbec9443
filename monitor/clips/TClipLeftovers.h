#pragma once
// Clips a killed run left as part files. The plug-in writes fragmented MP4, so a part file
// holding at least one fragment holds whole pictures: the plug-in writes it anew under its
// clip name. One without a fragment holds no picture and is removed.

#include <functional>
#include <string>

// Writes the part file anew as the clip and removes it; false when it cannot.
using TClipRepair = std::function<bool(const std::string& partPath, const std::string& clipPath)>;

// Repairs or removes the part files of the monitor's own clip names in folder; never
// follows a link. Returns how many it handled.
int finishClipLeftovers(const std::string& folder, const TClipRepair& repair);
// True when the MP4 file open at fd holds a movie fragment.
bool hasMovieFragment(int fd);

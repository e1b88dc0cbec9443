#pragma once
// Clips a killed run left as part files. The plug-in writes fragmented MP4, so a part file
// holding at least one fragment plays up to its last one: it is kept under its clip name.
// One without a fragment holds no picture and is removed.

#include <string>

// Finishes or removes the part files of the monitor's own clip names in folder; never
// follows a link. Returns how many it handled.
int finishClipLeftovers(const std::string& folder);
// True when the MP4 file open at fd holds a movie fragment.
bool hasMovieFragment(int fd);

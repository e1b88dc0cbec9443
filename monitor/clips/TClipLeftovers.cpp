/*
 * Picks out part files older than this run and passes each, with the clip path it should become,
 * to a callback. Names are collected first and handed over once the folder is closed, so files
 * changed by the callback cannot disturb the listing.
 */
#include "clips/TClipLeftovers.h"

#include "retention/TFolderListing.h"
#include "retention/TPictureName.h"

#include <cameraClipApi.h>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
long long realtimeNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Set during static initialisation, ahead of the work main() starts.
const long long gRunStartNs = realtimeNs();

bool leftBefore(int dir, const char* name, long long beforeNs) {
    struct stat st {};
    return fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec < beforeNs;
}
} // namespace

long long runStartNs() {
    return gRunStartNs;
}

int handOverClipLeftovers(const std::string& folder, long long beforeNs, const TClipHandOver& handOver) {
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return 0; // no clips yet
    std::vector<std::string> parts;
    listFolder(dir, [&](const dirent& entry) {
        TPictureStamp stamp;
        if (parseClipLeftover(entry.d_name, stamp) == CL_PART && leftBefore(dir, entry.d_name, beforeNs))
            parts.emplace_back(entry.d_name);
    });
    close(dir);
    const size_t suffix = std::string(kClipPartSuffix).size();
    int handed = 0;
    // Cutting the suffix off the part name gives the clip name; each true from handOver adds 1 to
    // the count.
    for (const std::string& part : parts)
        handed += handOver(folder + "/" + part, folder + "/" + part.substr(0, part.size() - suffix));
    return handed;
}

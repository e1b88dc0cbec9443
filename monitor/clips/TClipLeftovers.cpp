#include "clips/TClipLeftovers.h"

#include "retention/TPictureName.h"

#include <cameraClipApi.h>
#include <zkvFunctions.h>
#include <zkvOs.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {
constexpr std::string_view kPart = kClipPartSuffix;

uint64_t bigEndian(const unsigned char* bytes, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// Names of the form <clip name>.part in the folder open at dir.
std::vector<std::string> partFiles(int dir) {
    std::vector<std::string> names;
    const int listing = dup(dir);
    DIR* d = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!d) {
        if (listing >= 0) close(listing);
        return names;
    }
    while (const dirent* entry = readdir(d)) {
        const std::string_view name = entry->d_name;
        TPictureStamp stamp;
        if (name.size() > kPart.size() && name.substr(name.size() - kPart.size()) == kPart &&
            parsePictureName(name.substr(0, name.size() - kPart.size()), PK_CLIP, stamp))
            names.emplace_back(name);
    }
    closedir(d);
    return names;
}

bool isRegular(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool finishOne(int dir, const std::string& part, const std::string& folder, const TClipRepair& repair) {
    const std::string clip = part.substr(0, part.size() - kPart.size());
    const int fd = openat(dir, part.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const bool playable = fd >= 0 && isRegular(fd) && hasMovieFragment(fd);
    if (fd >= 0) close(fd);
    if (playable && repair(folder + "/" + part, folder + "/" + clip)) {
        const int written = openat(dir, clip.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (written >= 0) {
            zkvos::fitDataMode(written);
            close(written);
        }
        zkv::APPshowMessage("clip of an unclean end kept up to its last whole second: " + folder + "/" + clip,
                            zkv::LK_NOTICE);
        return true;
    }
    if (unlinkat(dir, part.c_str(), 0) == 0) {
        zkv::APPshowMessage("clip of an unclean end held no picture, removed: " + folder + "/" + part,
                            zkv::LK_NOTICE);
        return true;
    }
    zkv::APPshowMessage("clip of an unclean end cannot be removed: " + folder + "/" + part + ": " +
                            std::strerror(errno),
                        zkv::LK_FAILURE);
    return false;
}
} // namespace

bool hasMovieFragment(int fd) {
    off_t at = 0;
    unsigned char header[16];
    for (int boxes = 0; boxes < 100000; ++boxes) {
        if (pread(fd, header, 8, at) != 8) return false;
        uint64_t size = bigEndian(header, 4);
        if (std::memcmp(header + 4, "moof", 4) == 0) return true;
        if (size == 1) {
            if (pread(fd, header + 8, 8, at + 8) != 8) return false;
            size = bigEndian(header + 8, 8);
        }
        if (size < 8) return false; // 0: the last box, running to the end
        at += off_t(size);
    }
    return false;
}

int finishClipLeftovers(const std::string& folder, const TClipRepair& repair) {
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return 0; // no clips yet
    int handled = 0;
    for (const std::string& part : partFiles(dir))
        handled += finishOne(dir, part, folder, repair);
    close(dir);
    return handled;
}

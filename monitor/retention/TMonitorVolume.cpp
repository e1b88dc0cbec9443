/*
 * Measures the volume and the room its log files take, both through the monitor folder's open
 * descriptor.
 */
#include "retention/TMonitorVolume.h"

#include "retention/TFolderListing.h"

#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

constexpr std::string_view kLogName = "ZKVMonitor.log";

// ZKVMonitor.log, ZKVMonitor.log.1, ...
bool isLogName(std::string_view name) {
    if (name.substr(0, kLogName.size()) != kLogName) return false;
    name.remove_prefix(kLogName.size());
    if (name.empty()) return true;
    // The rest must be a point and digits only: ".1" passes, "." and ".1.gz" do not.
    if (name.size() < 2 || name[0] != '.') return false;
    return name.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

} // namespace

TVolume volumeOf(int monitorDirFd) {
    struct statvfs st {};
    // On failure the result has known = false and zero sizes, so callers must test known first.
    if (monitorDirFd < 0 || fstatvfs(monitorDirFd, &st) != 0 || st.f_blocks == 0) return {};
    return {true, (long long)st.f_blocks * (long long)st.f_frsize,
            (long long)st.f_bavail * (long long)st.f_frsize};
}

long long logBytes(int monitorDirFd) {
    long long bytes = 0;
    listFolder(monitorDirFd, [&](const dirent& entry) {
        struct stat st {};
        // st_blocks counts 512-byte units whatever the file system's block size, giving room taken
        // on disk, not file length.
        if (isLogName(entry.d_name) && fstatat(monitorDirFd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            bytes += (long long)st.st_blocks * 512;
    });
    return bytes;
}

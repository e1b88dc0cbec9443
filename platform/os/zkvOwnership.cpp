/*
 * Decides whether a file or folder belongs to the running user alone, and brings the modes of data
 * files and folders in line with one process-wide setting. The checks return false with a reason
 * text the caller can show. The mode functions read the shared flag at the moment they are called,
 * so the setting has to be made before data is created or fitted; changing it later leaves
 * existing modes as they are.
 */
#include "zkvOwnership.h"
#include "zkvOs.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zkvos {

namespace {
std::atomic<bool> gReadableByOthers{false};
} // namespace

bool ownedAndPrivate(const struct stat& st, const std::string& what, std::string& reason) {
    if (st.st_uid != geteuid()) {
        reason = what + " belongs to user " + std::to_string(st.st_uid) + ", not to user " +
                 std::to_string(geteuid()) + " who runs the monitor";
        return false;
    }
    // Reading by others is accepted: 0644 passes, while 0660 and 0602 fail.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        char mode[8];
        std::snprintf(mode, sizeof(mode), "%04o", unsigned(st.st_mode & 07777));
        reason = what + " has mode " + mode + ", so other users may write it";
        return false;
    }
    return true;
}

bool privateFolder(const std::string& path, std::string& reason) {
    struct stat st {};
    // lstat describes the link itself; stat would follow it and the link test below could not
    // succeed.
    if (lstat(path.c_str(), &st) != 0) {
        reason = path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        reason = path + " is a symbolic link";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        reason = path + " is not a folder";
        return false;
    }
    return ownedAndPrivate(st, path, reason);
}

bool isSymbolicLink(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int openNoFollow(const std::string& path, int flags, unsigned mode) {
    return open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
}

void setDataReadableByOthers(bool readable) {
    gReadableByOthers = readable;
}

unsigned dataFolderMode() {
    return gReadableByOthers ? 0755 : 0750;
}

unsigned dataFileMode() {
    return gReadableByOthers ? 0644 : 0640;
}

// With the setting on, a file of mode 0664 becomes 0644 and one of 0600 is widened to 0644; with
// it off, 0664 becomes 0640 and 0600 stays.
bool fitDataMode(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    const mode_t most = S_ISDIR(st.st_mode) ? dataFolderMode() : dataFileMode();
    const mode_t current = st.st_mode & 07777;
    // Others lose what the setting does not give them; the setting never adds write access.
    const mode_t wanted = gReadableByOthers ? (current | most) & ~mode_t(S_IWGRP | S_IWOTH) : current & most;
    return wanted == current || fchmod(fd, wanted) == 0;
}

bool fitFolderMode(const std::string& path) {
    // Holding the folder open ties the check and the change to the same object, even if the path
    // is renamed in between.
    const int fd = openNoFollow(path, O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return false;
    const bool done = fitDataMode(fd);
    close(fd);
    return done;
}

} // namespace zkvos

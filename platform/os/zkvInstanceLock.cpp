#include "zkvInstanceLock.h"
#include "zkvOs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace zkvos {
namespace {

std::string recordedPid(int fd) {
    char text[32] = {};
    const ssize_t n = pread(fd, text, sizeof(text) - 1, 0);
    return n > 0 ? std::string(text, size_t(n)) : std::string();
}

// The pid only serves the message of a refused second instance.
void recordPid(int fd) {
    const std::string pid = std::to_string(getpid());
    const bool recorded =
        ftruncate(fd, 0) == 0 && pwrite(fd, pid.data(), pid.size(), 0) == ssize_t(pid.size());
    (void)recorded;
}

// The kernel's own list names the process that holds a flock on the file, for files such
// as a shared memory block where no pid can be written.
std::string kernelLockHolder(int fd) {
    struct stat st {};
    FILE* locks = fstat(fd, &st) == 0 ? std::fopen("/proc/locks", "re") : nullptr;
    if (!locks) return std::string();
    std::string holder;
    char line[256];
    while (holder.empty() && std::fgets(line, sizeof(line), locks)) {
        long pid = 0;
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        if (std::sscanf(line, "%*d: FLOCK %*s WRITE %ld %x:%x:%lu", &pid, &major, &minor, &inode) == 4 &&
            major == major(st.st_dev) && minor == minor(st.st_dev) && inode == st.st_ino)
            holder = std::to_string(pid);
    }
    std::fclose(locks);
    return holder;
}

} // namespace

bool holdExclusive(int fd, const std::string& what, std::string& reason) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    const int error = errno;
    if (error != EWOULDBLOCK) {
        reason = "cannot lock " + what + ": " + std::strerror(error);
        return false;
    }
    std::string holder = kernelLockHolder(fd);
    if (holder.empty()) holder = recordedPid(fd);
    reason = "another ZKVMonitor of this user is running (process " + (holder.empty() ? "?" : holder) +
             ", lock " + what + ")";
    return false;
}

bool lockInstanceFile(const std::string& path, std::string& reason) {
    // Never closed: the lock lasts as long as the process, and goes with it even after a crash.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        reason = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!holdExclusive(fd, path, reason)) {
        close(fd);
        return false;
    }
    recordPid(fd);
    return true;
}

} // namespace zkvos

#include "zkvOs.h"

#include <ZKQBase.h>

#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace zkvos {
namespace {

std::string holderPid(int fd) {
    char text[32] = {};
    const ssize_t n = pread(fd, text, sizeof(text) - 1, 0);
    return n > 0 ? std::string(text, size_t(n)) : std::string("?");
}

// The pid only serves the message of a refused second instance.
void recordPid(int fd) {
    const std::string pid = std::to_string(getpid());
    const bool recorded =
        ftruncate(fd, 0) == 0 && pwrite(fd, pid.data(), pid.size(), 0) == ssize_t(pid.size());
    (void)recorded;
}

} // namespace

std::string instanceLockPath() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? std::string() : zkq::qstr2str(runtime) + "/ZKVMonitor.lock";
}

bool lockSingleInstance(std::string& reason) {
    const std::string path = instanceLockPath();
    if (path.empty()) {
        reason = "the user's runtime folder ($XDG_RUNTIME_DIR) is not usable";
        return false;
    }
    // Never closed: the lock lasts as long as the process, and goes with it even after a crash.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        reason = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        reason = error == EWOULDBLOCK ? "another ZKVMonitor of this user is running (process " +
                                            holderPid(fd) + ", lock " + path + ")"
                                      : "cannot lock " + path + ": " + std::strerror(error);
        close(fd);
        return false;
    }
    recordPid(fd);
    return true;
}

} // namespace zkvos

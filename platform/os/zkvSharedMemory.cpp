#include "zkvInstanceLock.h"
#include "zkvOs.h"
#include "zkvOwnership.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zkvos {
namespace {

// POSIX shared memory is visible to every user of the machine: a block someone else could
// write (its owner, or anyone through its mode) could hold the person bytes at 0 while the
// host trusts them, so such a block is not used.
bool trustedBlock(const struct stat& st, std::string& reason) {
    if (ownedAndPrivate(st, "the existing block", reason)) return true;
    reason += "; it is left untouched";
    return false;
}

// An existing block is used only when it is ours and only we may write it.
bool trustedExisting(int fd, struct stat& st, std::string& reason) {
    if (fstat(fd, &st) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    return trustedBlock(st, reason);
}

// Sizes a new block; an existing one must already be large enough (it is never resized).
bool sized(int fd, bool created, const struct stat& st, size_t size, std::string& reason) {
    if (created) {
        if (ftruncate(fd, off_t(size)) == 0) return true;
        reason = std::strerror(errno);
        return false;
    }
    if (size_t(st.st_size) >= size) return true;
    reason = "existing block is smaller than " + std::to_string(size) + " bytes";
    return false;
}

} // namespace

unsigned char* openSharedBlock(const std::string& name, size_t size, SharedBlockError& error,
                               std::string& reason, bool exclusive) {
    const std::string shmName = "/" + name;
    bool created = true;
    int fd = shm_open(shmName.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = shm_open(shmName.c_str(), O_RDWR, 0600);
    }
    if (fd < 0) {
        error = SB_CREATE_FAILED;
        reason = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (!created && !trustedExisting(fd, st, reason)) {
        error = SB_MAP_FAILED;
        close(fd);
        return nullptr;
    }
    // Taken before the block is sized or mapped, so a second monitor never changes a byte.
    if (exclusive && !holdExclusive(fd, "status block " + shmName, reason)) {
        error = SB_BUSY;
        close(fd);
        return nullptr;
    }
    // From here an exclusive descriptor stays open: closing it would drop the lock.
    if (!sized(fd, created, st, size, reason)) {
        error = created ? SB_CREATE_FAILED : SB_MAP_FAILED;
        if (!exclusive) close(fd);
        if (created) shm_unlink(shmName.c_str()); // a zero-sized block would only mislead a host
        return nullptr;
    }
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (!exclusive) close(fd); // the mapping keeps the object alive
    if (view == MAP_FAILED) {
        error = SB_MAP_FAILED;
        reason = std::strerror(errno);
        return nullptr;
    }
    error = SB_OK;
    return static_cast<unsigned char*>(view);
}

} // namespace zkvos

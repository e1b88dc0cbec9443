#include "zkvOs.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zkvos {

unsigned char* openSharedBlock(const std::string& name, size_t size, SharedBlockError& error,
                               std::string& reason) {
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
    struct stat st;
    if (created && ftruncate(fd, off_t(size)) != 0) {
        error = SB_CREATE_FAILED;
        reason = std::strerror(errno);
        close(fd);
        return nullptr;
    }
    if (!created && (fstat(fd, &st) != 0 || size_t(st.st_size) < size)) {
        error = SB_MAP_FAILED;
        reason = "existing block is smaller than " + std::to_string(size) + " bytes";
        close(fd);
        return nullptr;
    }
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd); // the mapping keeps the object alive
    if (view == MAP_FAILED) {
        error = SB_MAP_FAILED;
        reason = std::strerror(errno);
        return nullptr;
    }
    error = SB_OK;
    return static_cast<unsigned char*>(view);
}

} // namespace zkvos

/*
 * Lists a folder through a duplicate descriptor, because closedir() closes the one it works on and
 * the caller's must stay open.
 */
#include "retention/TFolderListing.h"

#include <unistd.h>

bool listFolder(int dirFd, const std::function<void(const dirent&)>& visit) {
    const int fd = dirFd < 0 ? -1 : dup(dirFd);
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (!dir) {
        if (fd >= 0) close(fd);
        return false;
    }
    rewinddir(dir); // the position is shared with the listings before
    while (const dirent* entry = readdir(dir))
        visit(*entry);
    closedir(dir);
    return true;
}

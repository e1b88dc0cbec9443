#include "retention/TPictureDirs.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why dir/name could not be opened as a folder without following a link.
std::string refusal(int dir, const std::string& name, int error) {
    struct stat st {};
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return "it is a link";
    if (error == ENOTDIR) return "it is not a folder";
    return std::strerror(error);
}

// Opens each level of the relative path with O_NOFOLLOW, so no level may be a link; on
// failure, error and the path up to the level that failed.
int openBelow(int root, const std::string& relative, int& error, std::string& failed) {
    int dir = root;
    size_t start = 0;
    for (;;) {
        const size_t slash = relative.find('/', start);
        const std::string level = relative.substr(start, slash - start);
        const int next = openat(dir, level.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        error = errno;
        if (dir != root) ::close(dir);
        failed = relative.substr(0, slash);
        if (next < 0 || slash == std::string::npos) return next;
        dir = next;
        start = slash + 1;
    }
}

} // namespace

TPictureDirs::TPictureDirs(const std::string& monitorDir) : mMonitorDir(monitorDir) {
    for (int n = 1; n <= 4; ++n)
        mFolders.push_back({"camera" + std::to_string(n), PK_PERSON});
    mFolders.push_back({"picture", PK_FRAME});
    mFolders.push_back({"SaveImg", PK_SAMPLE});
    for (int n = 1; n <= 4; ++n)
        mFolders.push_back({"camera" + std::to_string(n) + "/clips", PK_CLIP});
}

TPictureDirs::~TPictureDirs() {
    close();
    if (mRoot >= 0) ::close(mRoot);
}

// Kept open for good: what the path names later changes nothing here.
int TPictureDirs::root() {
    if (mRoot >= 0) return mRoot;
    mRoot = ::open(mMonitorDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int error = errno;
    mRootMissing.update(
        mRoot < 0, [&] { return "housekeeping: cannot open " + mMonitorDir + ": " + std::strerror(error); },
        "housekeeping: " + mMonitorDir + " can be opened again");
    return mRoot;
}

int TPictureDirs::open(size_t folder) {
    TFolder& f = mFolders[folder];
    if (f.tried) return f.fd;
    f.tried = true;
    if (root() < 0) return -1;
    int error = 0;
    std::string last;
    f.fd = openBelow(mRoot, f.name, error, last);
    // A folder not made yet holds nothing to delete.
    f.refused.update(
        f.fd < 0 && error != ENOENT,
        [&] {
            return "housekeeping: " + path(folder) + " is skipped, " + refusal(mRoot, last, error) +
                   "; its pictures are left alone";
        },
        "housekeeping: " + path(folder) + " is looked after again");
    return f.fd;
}

void TPictureDirs::close() {
    for (TFolder& f : mFolders) {
        if (f.fd >= 0) ::close(f.fd);
        f.fd = -1;
        f.tried = false;
    }
}

/*
 * Locates the data volume and the user's data folder, measures a volume and creates folders with
 * the mode the data setting gives, less the umask.
 */
#include "zkvOs.h"

#include <ZKQBase.h>

#include <QStandardPaths>

#include <cstdlib>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace zkvos {

std::string dataVolumePath() {
    const char* env = std::getenv("ZKV_DATA_DRIVE");
    return env && *env ? std::string(env) : std::string("/data");
}

bool volumeTotalBytes(const std::string& path, double& bytes) {
    struct stat st;
    // On failure bytes keeps its former value.
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || access(path.c_str(), W_OK) != 0) return false;
    struct statvfs vfs;
    if (statvfs(path.c_str(), &vfs) != 0) return false;
    // f_blocks counts units of f_frsize, not f_bsize; converting first keeps the product from
    // overflowing an integer.
    bytes = double(vfs.f_blocks) * double(vfs.f_frsize);
    return true;
}

std::string roamingAppDataDir() {
    return zkq::qstr2str(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

bool createDirectory(const std::string& path) {
    return mkdir(path.c_str(), mode_t(dataFolderMode())) == 0;
}

// For /data/a/b this tries /data, /data/a and then the whole path. Failures are ignored, since
// existing parents fail too; the final stat decides.
bool createFolderPath(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        createDirectory(path.substr(0, slash));
    createDirectory(path);
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace zkvos

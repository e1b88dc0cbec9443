#pragma once
// Shared set-up of the fuzz targets: a private folder for the files each input produces,
// per-user folders and the data volume pointed into it, and quiet logging.

#include <zkvFunctions.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace zkvfuzz {

// Removed at normal exit; a crashing run leaves it for inspection. On a memory file system
// when there is one: every settings save syncs its file to disk.
inline QString workDir() {
    static QTemporaryDir dir(QFileInfo("/dev/shm").isWritable() ? "/dev/shm/zkvfuzz-XXXXXX"
                                                                : QDir::tempPath() + "/zkvfuzz-XXXXXX");
    if (!dir.isValid()) std::abort();
    return dir.path();
}

// Points the key file, the application-data folder and the data volume into workDir and
// stops the millions of debug lines from reaching standard error.
inline void prepareEnvironment() {
    const QByteArray base = workDir().toLocal8Bit();
    qputenv("XDG_CONFIG_HOME", base + "/config");
    qputenv("XDG_DATA_HOME", base + "/data");
    qputenv("ZKV_DATA_DRIVE", base + "/volume");
    zkv::setStderrEcho(false);
}

inline void writeFile(const QString& path, const uint8_t* data, size_t size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        std::abort();
}

} // namespace zkvfuzz

#pragma once
// A small tmpfs mounted over a folder for one test, to fill a real file system quickly.
// Mounting needs root (or CAP_SYS_ADMIN); mounted() tells whether it worked.

#include <QString>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace zkvtest {

class TSmallVolume {
public:
    TSmallVolume(const QString& dir, const char* options) : mDir(dir.toLocal8Bit()) {
        mMounted = mount("tmpfs", mDir.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options) == 0;
        if (!mMounted) mError = std::strerror(errno);
    }
    ~TSmallVolume() {
        if (mMounted) umount2(mDir.constData(), MNT_DETACH);
    }
    TSmallVolume(const TSmallVolume&) = delete;
    TSmallVolume& operator=(const TSmallVolume&) = delete;
    bool mounted() const { return mMounted; }
    QString error() const { return mError; }

private:
    QByteArray mDir;
    bool mMounted = false;
    QString mError;
};

} // namespace zkvtest

#include "TLogFile.h"

#include <ZKQBase.h>
#include <zkvFunctions.h>
#include <zkvOs.h>

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

TLogFile::~TLogFile() {
    if (mFd >= 0) close(mFd);
}

bool TLogFile::open(const QString& path) {
    if (mFd >= 0) return true;
    zkvos::createFolderPath(zkq::qstr2str(QFileInfo(path).path()));
    mPath = path;
    mFd = openFile(O_APPEND);
    if (mFd >= 0) mBytes = QFileInfo(mPath).size();
    return mFd >= 0;
}

// Never through a link: the log would be written into whatever file it points at.
int TLogFile::openFile(int how) {
    const std::string path = zkq::qstr2str(mPath);
    const int fd = zkvos::openNoFollow(path, O_WRONLY | O_CREAT | how, zkvos::dataFileMode());
    if (fd >= 0) {
        // A log of an older version may still be readable by everyone.
        zkvos::fitDataMode(fd);
        return fd;
    }
    const int error = errno;
    zkv::APPshowMessage("cannot open log file " + path + ": " +
                            (error == ELOOP ? std::string("it is a symbolic link") : std::strerror(error)),
                        zkv::LK_FAILURE);
    return -1;
}

void TLogFile::write(const std::string& line) {
    if (mFd >= 0 && mBytes + qint64(line.size()) + 1 > kMaxFileBytes) rotate();
    if (mFd < 0) return;
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(mFd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // a full disk loses the line, as it would any other
        done += size_t(n);
    }
    mBytes += qint64(done);
}

void TLogFile::rotate() {
    close(mFd);
    for (int i = kKeptFiles - 1; i >= 1; --i) {
        const QString from = i == 1 ? mPath : mPath + "." + QString::number(i - 1);
        const QString to = mPath + "." + QString::number(i);
        QFile::remove(to);
        QFile::rename(from, to);
    }
    mFd = openFile(O_TRUNC);
    mBytes = 0;
}

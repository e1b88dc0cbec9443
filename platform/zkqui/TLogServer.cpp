#include "TLogServer.h"

#include <ZKQBase.h>
#include <zkvFunctions.h>
#include <zkvOs.h>

#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

TLogServer logServer;

namespace {
const char* kindTag(int kind) {
    switch (kind) {
    case zkv::LK_FAILURE:
        return "E";
    case zkv::LK_DEBUG:
        return "D";
    default:
        return "I";
    }
}
} // namespace

TLogServer::TLogServer() {
    mWriterId = zkv::addLogWriter([this](const zkv::LogLine& entry) { onLine(entry); });
}

// What is still queued reaches the file, unless the disk holds it longer than the bound.
TLogServer::~TLogServer() {
    zkv::flushLog(kExitFlushMs);
    zkv::removeLogWriter(mWriterId);
    std::lock_guard<std::mutex> lock(mMutex);
    if (mFile) std::fclose(mFile);
    mFile = nullptr;
}

void TLogServer::setLogDir(const QString& dir) {
    std::lock_guard<std::mutex> lock(mMutex);
    mLogDir = dir;
}

void TLogServer::startWork() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mFile || mLogDir.isEmpty()) return;
    zkvos::createFolderPath(zkq::qstr2str(mLogDir));
    mLogPath = mLogDir + "/ZKVMonitor.log";
    mFile = openLogFile(O_APPEND);
    if (!mFile) return;
    mFileBytes = QFileInfo(mLogPath).size();
    for (const std::string& line : mRecent)
        writeToFile(line);
}

QString TLogServer::logFilePath() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLogPath;
}

QWidget* TLogServer::logView() {
    if (mView) return mView;
    auto* view = new QPlainTextEdit;
    view->setObjectName("logView");
    view->setReadOnly(true);
    view->setMaximumBlockCount(kViewLines);
    // Under the lock that onLine() holds while it emits, so each line reaches the view once.
    std::lock_guard<std::mutex> lock(mMutex);
    for (const std::string& line : mRecent)
        view->appendPlainText(zkq::str2qstr(line.substr(0, kViewLineChars)));
    connect(this, &TLogServer::lineAdded, view, &QPlainTextEdit::appendPlainText);
    mView = view;
    return view;
}

void TLogServer::onLine(const zkv::LogLine& entry) {
    const std::string line = entry.time + " [" + kindTag(entry.kind) + "] " + entry.text;
    std::lock_guard<std::mutex> lock(mMutex);
    mRecent.push_back(line);
    if (mRecent.size() > size_t(kViewLines)) mRecent.pop_front();
    if (mFile) writeToFile(line);
    emit lineAdded(zkq::str2qstr(line.substr(0, kViewLineChars)));
}

// Never through a link: the log would be written into whatever file it points at.
std::FILE* TLogServer::openLogFile(int how) {
    const std::string path = zkq::qstr2str(mLogPath);
    const int fd = zkvos::openNoFollow(path, O_WRONLY | O_CREAT | how, zkvos::dataFileMode());
    // A log of an older version may still be readable by everyone.
    if (fd >= 0) zkvos::fitDataMode(fd);
    std::FILE* file = fd >= 0 ? fdopen(fd, "a") : nullptr;
    if (file) return file;
    const int error = errno;
    if (fd >= 0) close(fd);
    zkv::APPshowMessage("cannot open log file " + path + ": " +
                            (error == ELOOP ? std::string("it is a symbolic link") : std::strerror(error)),
                        zkv::LK_FAILURE);
    return nullptr;
}

void TLogServer::writeToFile(const std::string& line) {
    if (mFileBytes + qint64(line.size()) + 1 > kMaxFileBytes) rotate();
    if (!mFile) return;
    std::fputs(line.c_str(), mFile);
    std::fputc('\n', mFile);
    std::fflush(mFile);
    mFileBytes += qint64(line.size()) + 1;
}

void TLogServer::rotate() {
    std::fclose(mFile);
    for (int i = kKeptFiles - 1; i >= 1; --i) {
        const QString from = i == 1 ? mLogPath : mLogPath + "." + QString::number(i - 1);
        const QString to = mLogPath + "." + QString::number(i);
        QFile::remove(to);
        QFile::rename(from, to);
    }
    mFile = openLogFile(O_TRUNC);
    mFileBytes = 0;
}

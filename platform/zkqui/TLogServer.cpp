#include "TLogServer.h"

#include <ZKQBase.h>
#include <zkvFunctions.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>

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
    QDir().mkpath(mLogDir);
    mLogPath = mLogDir + "/ZKVMonitor.log";
    mFile = std::fopen(QFile::encodeName(mLogPath).constData(), "a");
    if (!mFile) {
        zkv::APPshowMessage("cannot open log file " + zkq::qstr2str(mLogPath), zkv::LK_FAILURE);
        return;
    }
    mFileBytes = QFileInfo(mLogPath).size();
    for (const std::string& line : mRecent) writeToFile(line);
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
    mFile = std::fopen(QFile::encodeName(mLogPath).constData(), "w");
    mFileBytes = 0;
}

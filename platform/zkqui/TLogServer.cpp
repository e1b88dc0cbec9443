#include "TLogServer.h"

#include <ZKQBase.h>
#include <zkvFunctions.h>

#include <QPlainTextEdit>

#include <deque>
#include <mutex>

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

struct TLogServer::TShared {
    std::mutex mutex;             // never held while the file is written
    TLogServer* server = nullptr; // null once the server is gone
    QString logDir;
    QString logPath;
    bool openPending = false;
    std::deque<std::string> recent; // kept for the file's start and the view's first fill
    TLogFile file;                  // the log writer thread's only
};

TLogServer::TLogServer() : mShared(std::make_shared<TShared>()) {
    mShared->server = this;
    mWriterId = zkv::addLogWriter([shared = mShared](const zkv::LogLine& entry) { onLine(*shared, entry); });
}

// What is still queued reaches the file, unless the volume holds it longer than the bound.
TLogServer::~TLogServer() {
    zkv::flushLog(kExitFlushMs);
    zkv::removeLogWriter(mWriterId);
    std::lock_guard<std::mutex> lock(mShared->mutex);
    mShared->server = nullptr;
}

void TLogServer::setLogDir(const QString& dir) {
    std::lock_guard<std::mutex> lock(mShared->mutex);
    mShared->logDir = dir;
}

void TLogServer::startWork() {
    std::lock_guard<std::mutex> lock(mShared->mutex);
    if (!mShared->logPath.isEmpty() || mShared->logDir.isEmpty()) return;
    mShared->logPath = mShared->logDir + "/ZKVMonitor.log";
    mShared->openPending = true;
}

QString TLogServer::logFilePath() const {
    std::lock_guard<std::mutex> lock(mShared->mutex);
    return mShared->logPath;
}

QWidget* TLogServer::logView() {
    if (mView) return mView;
    auto* view = new QPlainTextEdit;
    view->setObjectName("logView");
    view->setReadOnly(true);
    view->setMaximumBlockCount(kViewLines);
    // Under the lock that onLine() holds while it emits, so each line reaches the view once.
    std::lock_guard<std::mutex> lock(mShared->mutex);
    for (const std::string& line : mShared->recent)
        view->appendPlainText(zkq::str2qstr(line.substr(0, kViewLineChars)));
    connect(this, &TLogServer::lineAdded, view, &QPlainTextEdit::appendPlainText);
    mView = view;
    return view;
}

void TLogServer::onLine(TShared& shared, const zkv::LogLine& entry) {
    const std::string line = entry.time + " [" + kindTag(entry.kind) + "] " + entry.text;
    writeToFile(shared, line);
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.recent.push_back(line);
    if (shared.recent.size() > size_t(kViewLines)) shared.recent.pop_front();
    if (shared.server) emit shared.server->lineAdded(zkq::str2qstr(line.substr(0, kViewLineChars)));
}

// Without the lock: a write that hangs holds only this thread.
void TLogServer::writeToFile(TShared& shared, const std::string& line) {
    QString path;
    std::deque<std::string> before;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        if (shared.openPending) {
            path = shared.logPath;
            before = shared.recent;
            shared.openPending = false;
        }
    }
    if (!path.isEmpty() && shared.file.open(path))
        for (const std::string& earlier : before)
            shared.file.write(earlier);
    shared.file.write(line);
}

#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

class QPlainTextEdit;
class QWidget;
namespace zkv {
struct LogLine;
}

// The program's log: every message and debug line goes to a rotating file under the log
// folder and to a log view widget. Both are fed by the log writer thread, so a thread that
// logs never waits for the disk.
class __attribute__((visibility("default"))) TLogServer : public QObject {
    Q_OBJECT
public:
    TLogServer();
    ~TLogServer() override;

    // Folder of the log file; takes effect at startWork().
    void setLogDir(const QString& dir);
    // Opens the log file and writes what was logged before it.
    void startWork();
    QString logFilePath() const;
    // The log view, created on first use on the GUI thread.
    QWidget* logView();

    static constexpr qint64 kMaxFileBytes = 2 * 1024 * 1024;
    static constexpr int kKeptFiles = 3;
    static constexpr int kViewLines = 500;
    static constexpr size_t kViewLineChars = 1000; // the file keeps whole lines
    static constexpr int kExitFlushMs = 2000;

signals:
    void lineAdded(const QString& line);

private:
    void onLine(const zkv::LogLine& entry);
    void writeToFile(const std::string& line);
    void rotate();
    std::FILE* openLogFile(int how);

    mutable std::mutex mMutex;
    int mWriterId = 0;
    QString mLogDir;
    QString mLogPath;
    std::FILE* mFile = nullptr;
    qint64 mFileBytes = 0;
    std::deque<std::string> mRecent; // kept for the file's start and the view's first fill
    QPointer<QPlainTextEdit> mView;
};

extern __attribute__((visibility("default"))) TLogServer logServer;

#pragma once

#include "TLogFile.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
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
    // Names the log file. The log writer thread opens it with the next line and first writes
    // what was logged before, so a volume that hangs never holds the caller.
    void startWork();
    QString logFilePath() const;
    // The log view, created on first use on the GUI thread.
    QWidget* logView();

    static constexpr qint64 kMaxFileBytes = TLogFile::kMaxFileBytes;
    static constexpr int kKeptFiles = TLogFile::kKeptFiles;
    static constexpr int kViewLines = 500;
    static constexpr size_t kViewLineChars = 1000; // the file keeps whole lines
    static constexpr int kExitFlushMs = 1000;

signals:
    void lineAdded(const QString& line);

private:
    struct TShared;
    static void onLine(TShared& shared, const zkv::LogLine& entry);
    static void writeToFile(TShared& shared, const std::string& line);

    // Shared with the log writer's calls: one stuck in a write to a volume that hangs is
    // left running at the end, and must still find what it uses.
    std::shared_ptr<TShared> mShared;
    int mWriterId = 0;
    QPointer<QPlainTextEdit> mView;
};

extern __attribute__((visibility("default"))) TLogServer logServer;

#pragma once
// The rotating log file: lines are appended until the next one would pass the size limit,
// then the file becomes ".1", the older ones move up, and the oldest beyond the kept
// count goes. Used by the log writer thread only, so a volume that hangs holds no other.

#include <QString>

#include <string>

class TLogFile {
public:
    static constexpr qint64 kMaxFileBytes = 2 * 1024 * 1024;
    static constexpr int kKeptFiles = 3;

    TLogFile() = default;
    TLogFile(const TLogFile&) = delete;
    TLogFile& operator=(const TLogFile&) = delete;
    ~TLogFile();

    // Creates the folder and opens path for appending; false, with a message, when it cannot.
    bool open(const QString& path);
    // Appends line and a newline; nothing while the file is not open.
    void write(const std::string& line);

private:
    void rotate();
    int openFile(int how);

    QString mPath;
    // A plain descriptor, not a stdio stream: exit() flushes every stream, and would wait
    // on a volume that hangs as the writer does.
    int mFd = -1;
    qint64 mBytes = 0;
};

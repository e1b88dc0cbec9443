#pragma once
// Runs a program (of the bin folder, or found on PATH) to its end, bounded, and keeps what it
// printed.

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

namespace zkvtest {

struct TProgramRun {
    bool finished = false;
    int exitCode = -1; // -1 when it crashed or was ended for taking too long
    QByteArray out;
    QByteArray err;
};

inline QString binPath(const QString& program) {
    return QCoreApplication::applicationDirPath() + "/" + program;
}

// program is a path, or a name looked up on PATH.
inline TProgramRun runCommand(const QString& program, const QStringList& args, int timeoutMs = 10000) {
    QProcess process;
    process.start(program, args);
    TProgramRun r;
    r.finished = process.waitForStarted(5000) && process.waitForFinished(timeoutMs);
    if (!r.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = process.readAllStandardOutput();
    r.err = process.readAllStandardError();
    return r;
}

inline TProgramRun runProgram(const QString& program, const QStringList& args, int timeoutMs = 10000) {
    return runCommand(binPath(program), args, timeoutMs);
}

} // namespace zkvtest

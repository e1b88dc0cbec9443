#pragma once
// Runs the real ZKVMonitor program in a private data, config, runtime and volume folder,
// headless. It inherits the loopback network check and the test's own status block name
// from the test program's environment (LocalOnly.cpp).

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

namespace zkvtest {

class MonitorProcess {
public:
    // home holds data/, config/, run/ and (when withVolume) the data volume volume/.
    MonitorProcess(const QString& home, bool withVolume) : mHome(home), mWithVolume(withVolume) {
        QDir().mkpath(home + "/data");
        QDir().mkpath(home + "/config");
        QDir().mkpath(home + "/run");
        QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (withVolume) QDir().mkpath(home + "/volume");
        mEnv = QProcessEnvironment::systemEnvironment();
        mEnv.insert("XDG_DATA_HOME", home + "/data");
        mEnv.insert("XDG_CONFIG_HOME", home + "/config");
        mEnv.insert("XDG_RUNTIME_DIR", home + "/run");
        mEnv.insert("ZKV_DATA_DRIVE", home + "/volume");
        mEnv.insert("QT_QPA_PLATFORM", "offscreen");
        mProcess.setProcessEnvironment(mEnv);
        mProcess.setProgram(QCoreApplication::applicationDirPath() + "/ZKVMonitor");
    }
    ~MonitorProcess() {
        if (mProcess.state() != QProcess::NotRunning) {
            mProcess.kill();
            mProcess.waitForFinished(5000);
        }
    }

    QProcessEnvironment& env() { return mEnv; }
    QString rootDir() const { return mWithVolume ? mHome + "/volume/qmdata" : mHome + "/data/Quillmore/0.0"; }
    QString monitorDir() const { return rootDir() + "/ZKV/ZKVMonitor"; }
    QString logText() const {
        QFile f(monitorDir() + "/ZKVMonitor.log");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    bool start(const QStringList& args = {}) {
        mProcess.setProcessEnvironment(mEnv);
        mProcess.setArguments(args);
        mProcess.start();
        return mProcess.waitForStarted(10000);
    }
    // Polls the log file until it holds text, at most timeoutMs.
    bool waitForLog(const QString& text, int timeoutMs = 20000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (logText().contains(text)) return true;
            if (mProcess.state() == QProcess::NotRunning) return logText().contains(text);
            QThread::msleep(100);
        }
        return false;
    }
    // SIGTERM, then waits; true when the program ended by itself with exit code 0.
    bool stop(int timeoutMs = 20000) {
        mProcess.terminate();
        if (!mProcess.waitForFinished(timeoutMs)) return false;
        return mProcess.exitStatus() == QProcess::NormalExit && mProcess.exitCode() == 0;
    }
    bool waitForExit(int timeoutMs = 20000) { return mProcess.waitForFinished(timeoutMs); }
    int exitCode() const { return mProcess.exitCode(); }
    QByteArray output() { return mProcess.readAllStandardOutput() + mProcess.readAllStandardError(); }
    QProcess& process() { return mProcess; }

private:
    QString mHome;
    bool mWithVolume;
    QProcessEnvironment mEnv;
    QProcess mProcess;
};

} // namespace zkvtest

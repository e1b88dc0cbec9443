/*
 * Starts programs as child processes and reports how much processor time each one uses. Both kinds
 * of run take the same path: build a command, start it, let measure() sleep through a warm-up and
 * take two readings, then let end() stop the child. Whether mStreams.program is empty decides
 * between clip and network streams everywhere, so useStreams() has to come before the runs it
 * should affect. A failed run returns false and leaves its reason in mError.
 */
#include "TFloorRuns.h"

#include "TBenchStats.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace {
constexpr int kCameras = 4;
constexpr int kWarmupMs = 4000;

// Processor time of a running process over seconds, as per cent of one processor.
bool measure(QProcess& process, double seconds, double& cpuPercent) {
    // Program loading and the first decodes fall into this pause, so they stay out of the
    // difference taken below.
    QThread::msleep(kWarmupMs);
    const double before = zkvbench::processCpuSeconds(process.processId());
    QThread::msleep(static_cast<unsigned long>(seconds * 1000));
    const double after = zkvbench::processCpuSeconds(process.processId());
    if (before < 0 || after < 0 || process.state() != QProcess::Running) return false;
    // 12 s of processor time over 10 s gives 120: several busy threads can push the figure past
    // 100.
    cpuPercent = 100.0 * (after - before) / seconds;
    return true;
}

// Returns after the child has gone or 20 s at most, so that a finished run does not load the
// machine during the next one.
void end(QProcess& process) {
    process.terminate();
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}
} // namespace

TFloorRuns::TFloorRuns(const QString& bin, const QString& clip, double seconds)
    : mBin(bin), mClip(clip), mSeconds(seconds) {}

// What the monitor decodes: the clip four times, or the sub-stream four times and the main
// stream too when the panes show it.
QStringList TFloorRuns::bareSources(bool display) const {
    QStringList sources;
    for (int i = 0; i < kCameras; ++i) {
        // Without streams the display flag changes nothing: four clip sources. With streams the
        // list has four entries headless and eight with a display.
        if (mStreams.program.isEmpty()) {
            sources << "filesrc location=" + mClip + " ! qtdemux";
            continue;
        }
        sources << mStreams.subSource;
        if (display) sources << mStreams.mainSource;
    }
    return sources;
}

bool TFloorRuns::bare(double& cpuPercent, bool display) const {
    QStringList args{"-q"};
    // Each source becomes a separate chain within one gst-launch process. sync=true holds the sink
    // to the video's own timing; without it a clip would be decoded as fast as possible and the
    // figure would mean nothing.
    for (const QString& source : bareSources(display))
        args << QProcess::splitCommand(source) << "!"
             << "h264parse"
             << "!"
             << "avdec_h264"
             << "max-threads=1"
             << "!"
             << "fakesink"
             << "sync=true";
    QProcess decoders;
    decoders.start("gst-launch-1.0", args);
    if (!decoders.waitForStarted(10000)) {
        mError = "gst-launch-1.0 did not start";
        return false;
    }
    const bool ok = measure(decoders, mSeconds, cpuPercent);
    if (!ok)
        mError = "the bare decoders ended early: " + QString::fromLocal8Bit(decoders.readAllStandardError());
    end(decoders);
    return ok;
}

bool TFloorRuns::monitor(const QString& display, double& cpuPercent) const {
    // Declared before the process object, so the folder is deleted after that object is destroyed.
    QTemporaryDir home;
    const QString monitorDir = home.path() + "/data/Quillmore/0.0/ZKV/ZKVMonitor";
    QDir().mkpath(monitorDir);
    QJsonObject settings{{"cameraType", mStreams.program.isEmpty() ? 0 : 1}, {"cameraCnt", kCameras}};
    for (int i = 1; i <= kCameras; ++i)
        settings.insert(QString("camera%1").arg(i), cameraSettings());
    QFile file(monitorDir + "/config.xml");
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(settings).toJson()) <= 0) {
        mError = "cannot write the settings";
        return false;
    }
    // Closing flushes the settings to disk before the program starts and reads them.
    file.close();

    // The private XDG folders keep the user's own settings out of the run, and the process id in
    // the status name keeps simultaneous benches apart.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("ZKV_DATA_DRIVE", home.path() + "/no-volume");
    env.insert("ZKQIPC_PUBLIC_HOST", "127.0.0.1");
    env.insert("ZKQIPC_INTRANET_HOST", "127.0.0.1");
    env.insert("ZKV_STATUS_NAME", QString("ZKVMonitorBench%1").arg(getpid()));
    env.insert("QT_QPA_PLATFORM", display.isEmpty() ? "offscreen" : "xcb");
    if (display.isEmpty())
        env.remove("DISPLAY");
    else
        env.insert("DISPLAY", display);
    QProcess program;
    program.setProcessEnvironment(env);
    // Nothing reads the child's output while measure() sleeps, so a full pipe could block the
    // child and spoil the figure.
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start(mStreams.program.isEmpty() ? mBin + "/ZKVMonitor" : mStreams.program, QStringList());
    if (!program.waitForStarted(10000)) {
        mError = "ZKVMonitor did not start";
        return false;
    }
    const bool ok = measure(program, mSeconds, cpuPercent);
    if (!ok) mError = "ZKVMonitor ended early";
    end(program);
    return ok;
}

QJsonObject TFloorRuns::cameraSettings() const {
    if (mStreams.program.isEmpty()) return QJsonObject{{"needDetecte", false}, {"SimulateVidio", mClip}};
    return QJsonObject{{"needDetecte", false}, {"IP", mStreams.address}, {"Account", "bench"},
                       {"passWord", "bench"},  {"detectStream", "sub"},  {"displayStream", "main"}};
}

TVirtualDisplay::TVirtualDisplay() {
    for (int n = 90; n < 110; ++n) {
        if (QFile::exists(QString("/tmp/.X%1-lock").arg(n))) continue;
        const QString name = QString(":%1").arg(n);
        if (!QProcess::startDetached("Xvfb", {name, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"},
                                     QString(), &mPid))
            return;
        // The socket file shows that the server accepts clients; the wait is at most 50 x 100 ms =
        // 5 s. Only then is mName set.
        for (int i = 0; i < 50 && !QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n)); ++i)
            QThread::msleep(100);
        if (QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n))) mName = name;
        return;
    }
}

TVirtualDisplay::~TVirtualDisplay() {
    // A pid of 0 would send the signal to this program's whole process group.
    if (mPid > 0) kill(pid_t(mPid), SIGTERM);
}

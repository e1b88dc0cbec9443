// Network cameras whose RTSP servers end the stream at the end of a clip and serve it again to
// the next request, watched by the whole program with detection on for a set time: per camera
// the share of the time its running byte was 1, and whether the quit that follows is clean
// (exit status 0 within the bound, running bytes 0). Prints a JSON report.
//
//   bench_rtsp_ends [--duration S] [--clip S] [--cameras N] [--min-valid-pct P] [--report FILE]
//                   [--keep DIR]
//
// Each camera has a server of its own (bench_rtsp_pair) on 127.0.0.1 playing the 1080p people
// clip repeated to --clip seconds. The share is counted from the moment every camera first
// played. Exit status: 0 targets met, 1 the program died or did not quit cleanly, 2 set-up
// failed, 3 a camera below its share.
#include "FaultSupport.h"
#include "TBinCopy.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
using zkvtest::MonitorProcess;
using zkvtest::StatusBlockView;

// Pause between two readings of the running bytes. The share is a count of readings, so 200 s
// gives at most about 4000 per camera.
constexpr int kSampleMs = 50;
// Bound for a clean quit. main waits longer than this for the exit, so that a slow quit is still
// timed and reported, but counts as unclean.
constexpr int kQuitWithinMs = 5000;
// Turns seconds into frames for makeClip, which cuts by frame count: 64 s are 1600 frames.
constexpr int kClipFps = 25;
// makeClip works out from this how many copies to join. If the source were shorter than stated,
// the copies could run out before the cut.
constexpr int kSourceSeconds = 20; // of people_1080p25.mp4

struct TOptions {
    int durationS = 200;
    int clipS = 64;
    int cameras = 4;
    double minValidPct = 80;
    QString report;
    QString keep;
};

TOptions parseOptions(const QCoreApplication& app) {
    QCommandLineParser p;
    p.addHelpOption();
    const QCommandLineOption duration("duration", "Seconds watched after every camera played (200).", "S",
                                      "200");
    const QCommandLineOption clip("clip", "Seconds each stream runs before its end (64).", "S", "64");
    const QCommandLineOption cameras("cameras", "Number of cameras, 1-4 (4).", "N", "4");
    const QCommandLineOption minValid("min-valid-pct", "Target: each camera running at least P % (80).", "P",
                                      "80");
    const QCommandLineOption report("report", "Also write the JSON report to FILE.", "FILE");
    const QCommandLineOption keep("keep", "Run in DIR and keep it (settings, log).", "DIR");
    p.addOptions({duration, clip, cameras, minValid, report, keep});
    p.process(app);
    TOptions o;
    // toInt gives 0 for text that is no number, so the lower limits here also catch bad input:
    // "--cameras x" runs one camera.
    o.durationS = std::max(1, p.value(duration).toInt());
    o.clipS = std::max(2, p.value(clip).toInt());
    o.cameras = std::clamp(p.value(cameras).toInt(), 1, 4);
    o.minValidPct = p.value(minValid).toDouble();
    o.report = p.value(report);
    o.keep = p.value(keep);
    return o;
}

// The people clip repeated and cut to seconds, its time stamps running on, not decoded.
bool makeClip(const QString& path, int seconds, QString& error) {
    // concat takes its inputs one after another, and the parser hands on one buffer per frame, so
    // eos-after counts frames. Ending with an end of stream, not by stopping the process, lets
    // mp4mux write the index without which the file cannot be played.
    QStringList args{"-q",
                     "concat",
                     "name=c",
                     "!",
                     "h264parse",
                     "!",
                     "identity",
                     QString("eos-after=%1").arg(seconds * kClipFps),
                     "!",
                     "mp4mux",
                     "!",
                     "filesink",
                     "location=" + path};
    const QString source = zkvtest::mediaPath("people_1080p25.mp4");
    // Joins one copy more than the whole divisions, so the material is always longer than the cut:
    // 64 / 20 is 3, giving 4 copies or 80 s. Each copy is a branch of its own linked to the concat
    // element by its name, c.
    for (int i = 0; i <= seconds / kSourceSeconds; ++i)
        args << "filesrc"
             << "location=" + source << "!"
             << "qtdemux"
             << "!"
             << "h264parse"
             << "!"
             << "c.";
    QProcess process;
    process.start("gst-launch-1.0", args);
    // Also false when the program could not be started or needs more than 300 s.
    if (process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit &&
        process.exitCode() == 0)
        return true;
    error = "gst-launch-1.0 failed: " + QString::fromLocal8Bit(process.readAllStandardError());
    return false;
}

// bench_rtsp_pair serving clip on a port of its own until it is deleted.
class TClipServer {
public:
    // Blocks until the server has printed its first line, which is read as the port. If it does
    // not start, stays silent for 10 s or prints something else, the port stays 0, and main takes
    // that as a failed set-up.
    explicit TClipServer(const QString& clip) {
        mProcess.start(QCoreApplication::applicationDirPath() + "/bench_rtsp_pair", {clip, clip});
        if (mProcess.waitForStarted(10000) && mProcess.waitForReadyRead(10000))
            mPort = mProcess.readLine().trimmed().toInt();
    }
    ~TClipServer() {
        // The end of its input asks the server to finish; one still there after 5 s is killed, so
        // that it does not outlive this object.
        mProcess.closeWriteChannel();
        if (!mProcess.waitForFinished(5000)) {
            mProcess.kill();
            mProcess.waitForFinished(5000);
        }
    }
    int port() const { return mPort; }

private:
    QProcess mProcess;
    int mPort = 0;
};

// Builds the program's settings from the ports, so all servers must be up first. Cameras are
// numbered from 1, servers from 0: servers[0] feeds camera1.
QJsonObject settings(const std::vector<std::unique_ptr<TClipServer>>& servers) {
    QJsonObject root{{"cameraType", 1}, {"cameraCnt", int(servers.size())}};
    for (size_t i = 0; i < servers.size(); ++i)
        root.insert(QString("camera%1").arg(i + 1),
                    QJsonObject{{"needDetecte", true},
                                {"ConfThresh", 0.3},
                                {"IP", QString("127.0.0.1:%1").arg(servers[i]->port())},
                                {"Account", "bench"},
                                {"passWord", "bench"},
                                {"AgreementType", 0}});
    return root;
}

// Counts occurrences, not lines: a line holding the text twice counts as two.
int lineCount(const QString& log, const QString& text) {
    return log.count(text);
}

void print(const QJsonObject& out, const QString& reportFile) {
    const QByteArray json = QJsonDocument(QJsonObject{{"rtsp_ends", out}}).toJson();
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    if (reportFile.isEmpty()) return;
    QFile file(reportFile);
    if (file.open(QIODevice::WriteOnly)) file.write(json);
}
} // namespace

// Runs in a fixed order: make the clip, start the servers, write the settings that hold their
// ports, start the program, wait until all cameras play, sample, quit, judge. The report is
// printed only once the sampling has begun and ended; earlier failures leave just a message on
// stderr.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const TOptions o = parseOptions(app);
    QTemporaryDir temp;
    // The temporary folder is removed when main returns, a folder given with --keep is not.
    const QString home = o.keep.isEmpty() ? temp.path() : o.keep;
    QDir().mkpath(home);
    QString error;
    const QString clip = home + "/clip.mp4";
    if (!makeClip(clip, o.clipS, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    // Declared before monitor, so destroyed after it: the servers keep serving until the program's
    // object is gone.
    std::vector<std::unique_ptr<TClipServer>> servers;
    for (int i = 0; i < o.cameras; ++i) {
        servers.push_back(std::make_unique<TClipServer>(clip));
        if (servers.back()->port() <= 0) {
            std::fprintf(stderr, "bench_rtsp_pair did not start\n");
            return 2;
        }
    }
    zkvfaults::TBinCopy bin(home + "/bin", {"Ahua"});
    MonitorProcess monitor(home, false);
    if (!bin.isValid() || !bin.useAhuaWith("rtsp://{account}:{password}@{ip}/main") ||
        !zkvfaults::writeSettings(monitor.monitorDir(), settings(servers))) {
        std::fprintf(stderr, "cannot set up the program copy in %s\n", qPrintable(home));
        return 2;
    }
    monitor.process().setProgram(bin.program());
    // A block left by an earlier run could show cameras as running before this program has played
    // anything.
    StatusBlockView::removeBlock();
    zkvfaults::TOutput output(monitor, home + "/output.txt");
    if (!monitor.start()) {
        std::fprintf(stderr, "ZKVMonitor did not start\n");
        return 2;
    }
    StatusBlockView block;
    QElapsedTimer clock;
    clock.start();
    // True only when all cameras run in the same check; having each played at some time is not
    // enough.
    const auto allRunning = [&] {
        for (int i = 0; i < o.cameras; ++i)
            if (block.running(i) != 1) return false;
        return true;
    };
    // The running bytes are read only once the block is open.
    if (!zkvfaults::waitFor([&] { return block.open() && allRunning(); }, 120000)) {
        std::fprintf(stderr, "not every camera played within 120 s:\n%s\n", qPrintable(output.text()));
        return 1;
    }
    const double startS = clock.elapsed() / 1000.0;

    // Per camera, the readings that found its byte at 1. All cameras share the one count in
    // samples as their divisor.
    std::vector<qint64> runningSamples(size_t(o.cameras), 0);
    qint64 samples = 0;
    QElapsedTimer watch;
    watch.start();
    while (watch.elapsed() < qint64(o.durationS) * 1000 && monitor.process().state() == QProcess::Running) {
        for (int i = 0; i < o.cameras; ++i)
            runningSamples[size_t(i)] += block.running(i) == 1;
        ++samples;
        QThread::msleep(kSampleMs);
    }
    const bool survived = monitor.process().state() == QProcess::Running;

    QElapsedTimer quit;
    quit.start();
    kill(pid_t(monitor.process().processId()), SIGTERM);
    const bool ended = monitor.waitForExit(30000);
    const qint64 quitMs = quit.elapsed();
    // Read after the wait for the exit, so the program must have cleared the bytes itself on its
    // way out; one byte still at 1 makes the quit unclean.
    bool runningCleared = true;
    for (int i = 0; i < o.cameras; ++i)
        runningCleared = runningCleared && block.running(i) == 0;
    const bool cleanQuit = survived && ended && monitor.process().exitStatus() == QProcess::NormalExit &&
                           monitor.exitCode() == 0 && quitMs < kQuitWithinMs && runningCleared;

    const QString log = monitor.logText();
    QJsonArray cameras;
    QStringList missed;
    for (int i = 0; i < o.cameras; ++i) {
        // 3200 of 4000 readings give 80 %, which meets a target of 80 since only a lower share is
        // missed. Without readings the share is 0.
        const double pct = samples ? 100.0 * double(runningSamples[size_t(i)]) / double(samples) : 0;
        const QString name = QString("camera%1 ").arg(i + 1);
        // The ends and returns come from the wording of the program's log messages. If that
        // wording changes, they drop to 0 without an error.
        cameras.append(QJsonObject{{"camera", i + 1},
                                   {"running_pct", pct},
                                   {"ends", lineCount(log, name + "stopped playing")},
                                   {"returns", lineCount(log, name + "playing again after")}});
        if (pct < o.minValidPct)
            missed << QString("camera%1 running %2 % (target at least %3 %)")
                          .arg(i + 1)
                          .arg(pct, 0, 'f', 1)
                          .arg(o.minValidPct);
    }
    QJsonObject out{{"duration_s", o.durationS},
                    {"clip_s", o.clipS},
                    {"start_s", startS},
                    {"cameras", cameras},
                    {"pipelines_left_to_stop", lineCount(log, "it is left to stop by itself")},
                    {"quit_ms", quitMs},
                    {"quit_exit_code", ended ? monitor.exitCode() : -1},
                    {"quit_forced", output.text().contains("did not end within")},
                    {"running_after_quit_0", runningCleared},
                    {"clean_quit", cleanQuit},
                    {"targets_missed", QJsonArray::fromStringList(missed)}};
    print(out, o.report);
    // An unclean quit outranks a missed share in the exit status; the report printed before shows
    // both.
    if (!cleanQuit) return 1;
    return missed.isEmpty() ? 0 : 3;
}

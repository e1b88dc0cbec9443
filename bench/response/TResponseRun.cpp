/*
 * Plays the test clips to the program once and fills a TRun with response times, counts, processor
 * time and the pace of the bench itself. runOnce() sets its own scheduling, brings up the servers,
 * writes the settings, starts the watch and then the program, and waits first for every camera to
 * run and then for every sub-stream to reach the tail. The analysis comes last, when the watch has
 * stopped and its traces no longer change. On failure runOnce() returns false with the reason in
 * error, and its local objects are torn down in reverse order, the scheduling last.
 */
#include "TResponseRun.h"

#include "TBenchStats.h"
#include "TResponseFigures.h"
#include "TStampServer.h"

#include "MonitorProcess.h"
#include "StatusBlockView.h"

#include "config/TMonitorConfig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QThread>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

namespace {
// Also serves as slack on top of the clip's length while waiting for the streams to play.
constexpr int kStartTimeoutMs = 90000;
constexpr int kTailMs = 1000; // after the tail's first frame passed the payloader, for the last release
constexpr int kLogTail = 3000;

std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// While alive, every thread of this process, and those they start, runs SCHED_FIFO when that
// is allowed, so that reading the block and sending frames keep their pace on a busy machine;
// and off the program's processors 0 .. cores-1 when others are left. The program itself is
// started with SCHED_OTHER.
class TRunScheduling {
public:
    // New threads inherit policy and processors from the thread that starts them, so this object
    // has to exist before the servers and the watch do.
    explicit TRunScheduling(int cores) {
        sched_getaffinity(0, sizeof(mOld), &mOld);
        cpu_set_t others = mOld;
        for (int cpu = 0; cpu < cores; ++cpu)
            CPU_CLR(cpu, &others);
        // With 4 cores on an 8-processor machine the bench moves to 4-7; on a 4-processor machine
        // nothing would be left, so the affinity stays as it was.
        mOffFirst = cores > 0 && CPU_COUNT(&others) > 0;
        const sched_param fifo{1};
        mRealtime = true;
        for (pid_t task : tasks()) {
            if (mOffFirst) sched_setaffinity(task, sizeof(others), &others);
            // The call stands before the && so that one refusal does not keep the remaining
            // threads from being tried; mRealtime is true only if all of them succeeded.
            mRealtime = sched_setscheduler(task, SCHED_FIFO, &fifo) == 0 && mRealtime;
        }
    }
    ~TRunScheduling() {
        // SCHED_OTHER accepts no static priority but 0.
        const sched_param other{0};
        for (pid_t task : tasks()) {
            if (mOffFirst) sched_setaffinity(task, sizeof(mOld), &mOld);
            sched_setscheduler(task, SCHED_OTHER, &other);
        }
    }
    bool realtime() const { return mRealtime; }

private:
    // Linux lists each thread of the process here as a directory named by its thread id.
    static std::vector<pid_t> tasks() {
        std::vector<pid_t> all;
        for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            all.push_back(pid_t(task.toInt()));
        return all;
    }
    cpu_set_t mOld{};
    bool mOffFirst = false;
    bool mRealtime = false;
};

// A fresh settings file (every camera as the program writes a new one, which detects on the
// sub-stream) with the camera type and count, the addresses of the servers and detection on.
QJsonObject settings(const TStampServer& server, int fullPassMs) {
    QJsonObject root{{"cameraType", CT_AHUA}, {"cameraCnt", kCameras}};
    // A negative value leaves the key out of the settings altogether.
    if (fullPassMs >= 0) root.insert("fullPassMs", fullPassMs);
    for (int i = 0; i < kCameras; ++i) {
        QJsonObject camera = TCameraPara().toJson();
        camera["needDetecte"] = true;
        camera["IP"] = server.address(i);
        camera["Account"] = "bench";
        camera["passWord"] = "bench";
        // The keys count cameras from 1, the server's addresses from 0.
        root.insert(QString("camera%1").arg(i + 1), camera);
    }
    return root;
}

bool writeSettings(const zkvtest::MonitorProcess& monitor, const TStampServer& server, int fullPassMs) {
    QDir().mkpath(monitor.monitorDir());
    QFile config(monitor.monitorDir() + "/config.xml");
    return config.open(QIODevice::WriteOnly) &&
           config.write(QJsonDocument(settings(server, fullPassMs)).toJson()) > 0;
}

// The program with SCHED_OTHER whatever this process runs with, pinned to its processors or not.
bool startProgram(zkvtest::MonitorProcess& monitor, const TRunSetup& setup) {
    // These are arguments to chrt. Without them the child would inherit SCHED_FIFO from this
    // process and compete with the bench on equal terms.
    QStringList command{"--other", "0"};
    // The child also inherits the bench's processors, which may exclude the very ones meant for
    // the program, so taskset sets them anew: cores = 4 gives 0-3.
    if (setup.cores > 0)
        command << "taskset"
                << "-c" << (setup.cores == 1 ? QString("0") : QString("0-%1").arg(setup.cores - 1));
    command << setup.program;
    monitor.env().insert("ZKQIPC_PUBLIC_HOST", "127.0.0.1");
    monitor.env().insert("ZKQIPC_INTRANET_HOST", "127.0.0.1");
    monitor.process().setStandardOutputFile(QProcess::nullDevice());
    monitor.process().setStandardErrorFile(setup.home + "/stderr.txt");
    // The path is empty when chrt is not installed, and then no start is attempted.
    monitor.process().setProgram(QStandardPaths::findExecutable("chrt"));
    return !monitor.process().program().isEmpty() && monitor.start(command);
}

// Checks the condition before the process state, so a condition already met counts even if the
// program has just ended. If the program ends first, the wait fails at once instead of running to
// the timeout.
bool waitFor(const std::function<bool()>& done, int timeoutMs, zkvtest::MonitorProcess& monitor) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (done()) return true;
        if (monitor.process().state() != QProcess::Running) return false;
        QThread::msleep(100);
    }
    return false;
}

// Whether every camera has a play of its sub-stream that reached frame.
bool allReached(const TStampServer& server, int frame) {
    std::vector<bool> done(kCameras, false);
    // One play must get there by itself; a play that was cut off and its successor are not added
    // together.
    for (const TServedStream& s : server.served())
        if (s.sub && !s.frames.empty() && s.frames.back().frame >= frame) done[size_t(s.camera)] = true;
    return std::all_of(done.begin(), done.end(), [](bool d) { return d; });
}

// Entries that were not ready have no response either, so run.entries may exceed the number of
// responses for two different reasons.
void addCamera(TRun& run, const TCameraFigures& figures) {
    for (const TEntry& e : figures.entries) {
        ++run.entries;
        if (!e.ready) ++run.notReady;
        if (e.answered) run.responses.push_back(e.responseMs);
        if (e.released) run.releases.push_back(e.releaseOverHoldMs);
    }
    run.falsePersons += figures.falsePersons;
    run.dropsWithPeople += figures.dropsWithPeople;
    run.decisionsPerS.push_back(figures.decisionsPerS);
    run.decisionsWithPeople.push_back(figures.decisionsPerSWithPeople);
}

// Detection reads the sub-stream, as fresh settings have it.
void summarisePlays(TRun& run, const std::vector<TServedStream>& served) {
    // The earliest frame sent by any camera is time zero for the start of each play.
    std::int64_t first = INT64_MAX;
    for (const TServedStream& s : served)
        if (!s.frames.empty()) first = std::min(first, s.frames.front().sendNs);
    for (const TServedStream& s : served) {
        TPlaySummary play{s.camera, s.sub, int(s.frames.size())};
        if (!s.frames.empty()) {
            play.firstFrame = s.frames.front().frame;
            play.lastFrame = s.frames.back().frame;
            play.startS = double(s.frames.front().sendNs - first) / 1e9;
        }
        run.plays.push_back(play);
    }
}

void analyse(TRun& run, const std::vector<TServedStream>& served, const TBlockWatch& watch,
             const std::vector<bool>& people) {
    summarisePlays(run, served);
    for (int camera = 0; camera < kCameras; ++camera) {
        std::vector<TServedStream> plays;
        for (const TServedStream& s : served) {
            if (s.camera != camera) continue;
            // Lateness is gathered from main and sub-stream plays alike, while only sub-stream
            // plays go into the figures.
            run.lateFrames += s.lateFrames;
            run.latestMs = std::max(run.latestMs, double(s.latestNs) / 1e6);
            if (s.sub) plays.push_back(s);
        }
        addCamera(run, cameraFigures(plays, people, watch.traces()[size_t(camera)], kPersonHoldMsDefault));
    }
    run.gaps = watch.gaps();
}
} // namespace

bool runOnce(const TRunSetup& setup, TRun& run, QString& error) {
    const TRunScheduling scheduling(setup.cores);
    run.realtime = scheduling.realtime();
    // sysconf() returns -1 on failure, hence the lower limit of 1.
    run.processors = setup.cores > 0 ? setup.cores : int(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    const TResponseClip& clip = *setup.clip;
    TStampServer server(clip.mainFile(), clip.subFile(), kCameras, TResponseClip::kFps);
    zkvtest::MonitorProcess monitor(setup.home, false);
    if (!server.isValid() || !writeSettings(monitor, server, setup.fullPassMs)) {
        error = server.isValid() ? "cannot write the settings" : "the RTSP servers cannot listen";
        return false;
    }
    // Must come before the watch starts: it keeps the first block it opens, so one left from an
    // earlier run would be read in place of the new one.
    zkvtest::StatusBlockView::removeBlock();
    TBlockWatch watch(kCameras, kPollUs);
    if (!startProgram(monitor, setup)) {
        error = "cannot start " + setup.program + " through chrt";
        return false;
    }
    // chrt and taskset replace themselves with the command they are given, so the process id stays
    // the same through to the program.
    const qint64 pid = monitor.process().processId();
    if (!waitFor([&] { return watch.allRan(); }, kStartTimeoutMs, monitor)) {
        error = "not every camera said running 1; the program's log:\n" + monitor.logText().right(kLogTail);
        return false;
    }
    // Taken only when all cameras run, which keeps the cost of starting up out of the processor
    // time.
    const double cpuFrom = zkvbench::processCpuSeconds(pid);
    const std::int64_t wallFrom = monotonicNs();
    // With the default plan 1580 frames at 25 per second make 63200 ms.
    const int clipMs = int(clip.people().size() * 1000 / TResponseClip::kFps);
    if (!waitFor([&] { return allReached(server, clip.measuredFrames()); }, clipMs + kStartTimeoutMs,
                 monitor)) {
        error = "the cameras' streams did not play to their tail; the program's log:\n" +
                monitor.logText().right(kLogTail);
        return false;
    }
    QThread::msleep(kTailMs);
    run.cpuSeconds = zkvbench::processCpuSeconds(pid) - cpuFrom;
    run.wallSeconds = double(monotonicNs() - wallFrom) / 1e9;
    // The watch stops before the program does, so the program's shutdown leaves no falls in the
    // traces.
    watch.stop();
    if (!monitor.stop()) std::fprintf(stderr, "bench_response: the program did not end cleanly\n");
    analyse(run, server.served(), watch, clip.people());
    return true;
}

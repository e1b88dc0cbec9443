// The answer a host reads from the real program's status block (headless, simulated camera):
// person flag drops (1 -> 0 -> 1) per minute on people.mp4, where a person is always in view,
// with the person hold at 0 and at 1000 ms, at the usual threshold and at a strict one (the
// detector misses the people now and then only at the strict one); the longest time the time
// text stood still while running was 1; and the time from a covered lens to running 0.
// Several runs, medians; prints one JSON object.
//
//   bench_answer [seconds per hold run (60)] [runs (3)] [seconds of the covered-lens run (40)]
//
// The covered lens is a looping clip of kLiveMs of a moving test picture, then as long of
// black. Running rises one pass after the live part begins, so the black part begins about
// kLiveMs after a rise; the figure is the time from there to running 0, short by that pass.
#include "HostView.h"
#include "MonitorProcess.h"
#include "StatusBlockView.h"
#include "TestClips.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <vector>

namespace {

constexpr int kLiveMs = 5000;
constexpr int kStartTimeoutMs = 60000;
constexpr double kThresholds[] = {0.3, 0.85};
constexpr int kHolds[] = {0, 1000};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2;
}

double largest(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

struct TRunSetting {
    QString clip;
    double threshold = 0.3;
    int holdMs = 1000;
};

QJsonObject settings(const TRunSetting& s) {
    return QJsonObject{{"cameraType", 0},
                       {"cameraCnt", 1},
                       {"camera1", QJsonObject{{"needDetecte", true},
                                               {"ConfThresh", s.threshold},
                                               {"personHoldMs", s.holdMs},
                                               {"SimulateVidio", s.clip}}}};
}

// The program with every camera's hold set, once it answers; null when it did not start or
// never answered.
std::unique_ptr<zkvtest::MonitorProcess> startMonitor(const QString& home, const TRunSetting& s) {
    auto monitor = std::make_unique<zkvtest::MonitorProcess>(home, false);
    monitor->process().setStandardOutputFile(QProcess::nullDevice());
    monitor->process().setStandardErrorFile(home + "/stderr.txt");
    QDir().mkpath(monitor->monitorDir());
    QFile config(monitor->monitorDir() + "/config.xml");
    if (!config.open(QIODevice::WriteOnly) || config.write(QJsonDocument(settings(s)).toJson()) <= 0)
        return nullptr;
    config.close();
    zkvtest::StatusBlockView::removeBlock();
    if (!monitor->start()) return nullptr;
    zkvtest::StatusBlockView block;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kStartTimeoutMs) {
        if (block.open() && block.running(0) == 1) return monitor;
        QThread::msleep(50);
    }
    return nullptr;
}

bool holdRun(const TRunSetting& s, int seconds, zkvtest::THostView& view) {
    QTemporaryDir home;
    auto monitor = startMonitor(home.path(), s);
    if (!monitor) return false;
    zkvtest::StatusBlockView block;
    block.open();
    view = zkvtest::watchHost(block, 0, seconds * 1000, 10);
    monitor->stop();
    return true;
}

// Times from the start of each black part to running 0, over seconds of the looping clip.
bool coveredRun(const QString& clip, int seconds, std::vector<double>& latencies) {
    QTemporaryDir home;
    auto monitor = startMonitor(home.path(), {clip, 0.3, 1000});
    if (!monitor) return false;
    zkvtest::StatusBlockView block;
    block.open();
    QElapsedTimer clock;
    clock.start();
    bool running = true;
    bool fellBefore = false; // the first rise came at start-up, not at the start of a live part
    qint64 roseAt = 0;
    while (clock.elapsed() < seconds * 1000) {
        const bool now = block.running(0) == 1;
        if (now && !running) roseAt = clock.elapsed();
        if (!now && running) {
            if (fellBefore) latencies.push_back(double(clock.elapsed() - roseAt - kLiveMs));
            fellBefore = true;
        }
        running = now;
        QThread::msleep(5);
    }
    monitor->stop();
    return true;
}

QString key(const char* what, double value) {
    return QString("%1_%2").arg(what).arg(value);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int seconds = args.size() > 1 ? std::max(5, args[1].toInt()) : 60;
    const int runs = args.size() > 2 ? std::max(1, args[2].toInt()) : 3;
    const int coverSeconds = args.size() > 3 ? std::max(15, args[3].toInt()) : 40;

    QTemporaryDir clips;
    const QString covered = clips.path() + "/covered.avi";
    const int liveFrames = kLiveMs * zkvtest::kClipFps / 1000;
    if (!zkvtest::makeClip(
            covered, {{"pattern=smpte horizontal-speed=4", liveFrames}, {"pattern=black", liveFrames}})) {
        std::fprintf(stderr, "cannot make the covered-lens clip with gst-launch-1.0\n");
        return 2;
    }

    constexpr int kSettings = int(std::size(kThresholds) * std::size(kHolds));
    std::vector<double> drops[kSettings], still, latencies;
    for (int run = 0; run < runs; ++run) {
        for (int i = 0; i < kSettings; ++i) {
            const TRunSetting s{zkvtest::mediaPath("people.mp4"), kThresholds[i / 2], kHolds[i % 2]};
            zkvtest::THostView view;
            if (!holdRun(s, seconds, view)) {
                std::fprintf(stderr, "the monitor did not answer (threshold %.2f, hold %d)\n", s.threshold,
                             s.holdMs);
                return 1;
            }
            drops[i].push_back(double(view.drops) * 60.0 / view.seconds);
            still.push_back(double(view.longestStillMs));
            std::fprintf(
                stderr,
                "[bench] run %d, threshold %.2f, hold %d ms: %.1f drops/min, time still at most %lld ms\n",
                run + 1, s.threshold, s.holdMs, drops[i].back(), view.longestStillMs);
        }
        const size_t before = latencies.size();
        if (!coveredRun(covered, coverSeconds, latencies)) {
            std::fprintf(stderr, "the monitor did not answer (covered lens)\n");
            return 1;
        }
        for (size_t i = before; i < latencies.size(); ++i)
            std::fprintf(stderr, "[bench] run %d: covered lens to running 0 in %.0f ms\n", run + 1,
                         latencies[i]);
    }

    QJsonObject dropsPerMin;
    for (int i = 0; i < kSettings; ++i) {
        QJsonObject byHold = dropsPerMin[key("threshold", kThresholds[i / 2])].toObject();
        byHold.insert(key("hold_ms", kHolds[i % 2]), median(drops[i]));
        dropsPerMin[key("threshold", kThresholds[i / 2])] = byHold;
    }
    const QJsonObject out{
        {"answer", QJsonObject{{"person_drops_per_min", dropsPerMin},
                               {"time_still_while_running_max_ms", largest(still)},
                               {"time_still_while_running_median_of_runs_ms", median(still)},
                               {"covered_to_running_0_median_ms", median(latencies)},
                               {"covered_to_running_0_max_ms", largest(latencies)},
                               {"covered_lens_events", int(latencies.size())},
                               {"runs", runs},
                               {"seconds_per_hold_run", seconds}}}};
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Indented).constData());
    return 0;
}

// bench_response: the response time of the real program as a host measures it. Four network
// cameras, each an RTSP server in this process serving a main and a sub-stream of a clip that
// cuts between an empty scene and people at known frames (TResponseClip); every frame is
// stamped with the moment it is sent (TStampServer). The built ZKVMonitor runs with the
// settings of a fresh config.xml but for the camera type, the four cameras' addresses and
// detection switched on, headless, in private folders and with a status block of its own,
// which is read every half millisecond (TBlockWatch). Response = the person byte reading 1 (with
// running 1) minus the send time of the first frame with people, per entry.
//
// Runs alternate between the program free on every processor (or, with --cores N, on
// processors 0 .. N-1, as on a PC with N) and the program pinned to processor 0 (taskset -c 0);
// while it is pinned, this process (servers and reader) keeps off the program's processors. During the runs
// this process runs SCHED_FIFO when allowed, the program SCHED_OTHER (chrt), so that frames leave and the
// block is read on time on a busy machine. Prints one JSON object with the medians of the runs.
//
//   bench_response [--runs N] [--entries N] [--lead-in S] [--people S] [--empty S]
//                  [--free-only | --one-core-only] [--cores N] [--full-pass-ms MS] [--keep DIR]
//                  [--smoke]
//
// --full-pass-ms: the program's fullPassMs (0 runs the detector on every frame).
//
// --smoke: one short free run that checks only that the benchmark works (CTest); its cameras
// serve the sub-stream's clip as their main stream too.
// Exit status: 0 done, 1 a run failed, 2 set-up failed.
#include "StreamProgram.h"
#include "TBenchStats.h"
#include "TResponseClip.h"
#include "TResponseFigures.h"
#include "TResponseRun.h"

#include "config/TMonitorConfig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {
using zkvbench::median;

constexpr int kSmokeLeadInS = 4;

struct TOptions {
    int runs = 3;
    TClipPlan plan;
    bool free = true;
    bool oneCore = true;
    bool smoke = false;
    int cores = 0;       // of the free runs; 0: every processor
    int fullPassMs = -1; // -1: the program's default
    QString keep;
};

int fail(int code, const QString& text) {
    std::fprintf(stderr, "bench_response: %s\n", qPrintable(text));
    return code;
}

QJsonArray plays(const std::vector<TPlaySummary>& all) {
    QJsonArray out;
    for (const TPlaySummary& p : all)
        out.append(QJsonObject{{"camera", p.camera + 1},
                               {"stream", p.sub ? "sub" : "main"},
                               {"frames_sent", p.frames},
                               {"first_frame", p.firstFrame},
                               {"last_frame", p.lastFrame},
                               {"start_s", p.startS}});
    return out;
}

QJsonObject runJson(const TRun& r) {
    auto list = [](const std::vector<double>& v) {
        QJsonArray a;
        for (double x : v)
            a.append(x);
        return a;
    };
    return QJsonObject{{"responses_ms", list(r.responses)},
                       {"releases_over_hold_ms", list(r.releases)},
                       {"entries", r.entries},
                       {"entries_not_ready", r.notReady},
                       {"false_persons", r.falsePersons},
                       {"drops_with_people", r.dropsWithPeople},
                       {"decisions_per_s_per_camera", list(r.decisionsPerS)},
                       {"decisions_per_s_with_people_per_camera", list(r.decisionsWithPeople)},
                       {"cpu_share_percent", r.cpuSharePercent()},
                       {"processors", r.processors},
                       {"poll_gap_ms_max", double(r.gaps.longestNs) / 1e6},
                       {"bench_threads_realtime", r.realtime},
                       {"poll_gaps_over_2ms", qint64(r.gaps.over2ms)},
                       {"polls", qint64(r.gaps.reads)},
                       {"frames_sent_late", r.lateFrames},
                       {"frame_latest_ms", r.latestMs},
                       {"plays", plays(r.plays)}};
}

double smallest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

using TFigure = std::function<double(const TRun&)>;
struct TSummary {
    const char* key;
    TFigure figure;
};

// Each the median of the runs.
const std::vector<TSummary> kMedians{
    {"ms_p50", [](const TRun& r) { return percentile(r.responses, 50); }},
    {"ms_p95", [](const TRun& r) { return percentile(r.responses, 95); }},
    {"ms_p99", [](const TRun& r) { return percentile(r.responses, 99); }},
    {"ms_max", [](const TRun& r) { return percentile(r.responses, 100); }},
    {"release_over_hold_ms_p50", [](const TRun& r) { return percentile(r.releases, 50); }},
    {"release_over_hold_ms_max", [](const TRun& r) { return percentile(r.releases, 100); }},
    {"decisions_per_s_per_camera_min", [](const TRun& r) { return smallest(r.decisionsPerS); }},
    {"decisions_per_s_per_camera_median", [](const TRun& r) { return median(r.decisionsPerS); }},
    {"decisions_per_s_with_people_per_camera_min",
     [](const TRun& r) { return smallest(r.decisionsWithPeople); }},
    {"cpu_share_percent", [](const TRun& r) { return r.cpuSharePercent(); }},
    {"cpu_percent_of_one_processor", [](const TRun& r) { return r.cpuPercentOfOneProcessor(); }},
};

// Each the sum over the runs.
const std::vector<TSummary> kTotals{
    {"entries_total", [](const TRun& r) { return r.entries; }},
    {"entries_answered_total", [](const TRun& r) { return r.responses.size(); }},
    {"entries_not_ready_total", [](const TRun& r) { return r.notReady; }},
    {"false_persons_total", [](const TRun& r) { return r.falsePersons; }},
    {"frames_sent_late_total", [](const TRun& r) { return r.lateFrames; }},
};

void summarise(const std::vector<TRun>& runs, const QString& prefix, QJsonObject& out) {
    for (const TSummary& s : kMedians) {
        std::vector<double> values;
        for (const TRun& r : runs)
            values.push_back(s.figure(r));
        out[prefix + s.key] = median(values);
    }
    for (const TSummary& s : kTotals) {
        double total = 0;
        for (const TRun& r : runs)
            total += s.figure(r);
        out[prefix + s.key] = total;
    }
    double gapMax = 0;
    QJsonArray each;
    for (const TRun& r : runs) {
        gapMax = std::max(gapMax, double(r.gaps.longestNs) / 1e6);
        each.append(runJson(r));
    }
    out[prefix + "poll_gap_ms_max"] = gapMax;
    out[prefix + "runs"] = each;
}

void report(const char* mode, int run, const TRun& r) {
    std::fprintf(stderr,
                 "[response] %s run %d: %d/%d answered (%d not ready), p50 %.0f p95 %.0f max %.0f ms, "
                 "release %.0f ms over the hold at most, %d false, decisions/s %.1f-%.1f, cpu %.0f %% of "
                 "one processor, poll gap %.1f ms at most\n",
                 mode, run, int(r.responses.size()), r.entries, r.notReady, percentile(r.responses, 50),
                 percentile(r.responses, 95), percentile(r.responses, 100), percentile(r.releases, 100),
                 r.falsePersons, smallest(r.decisionsPerS),
                 *std::max_element(r.decisionsPerS.begin(), r.decisionsPerS.end()),
                 r.cpuPercentOfOneProcessor(), double(r.gaps.longestNs) / 1e6);
}

TOptions parseOptions(const QCoreApplication& app) {
    QCommandLineParser p;
    p.addHelpOption();
    const QCommandLineOption runs("runs", "Runs per mode (3).", "N", "3");
    const QCommandLineOption entries("entries", "Entries of people per camera and run (8).", "N", "8");
    const QCommandLineOption leadIn("lead-in", "Seconds of empty scene before the first entry (8).", "S",
                                    "8");
    const QCommandLineOption people("people", "Seconds of each entry (2.4).", "S", "2.4");
    const QCommandLineOption empty("empty", "Seconds of empty scene after each entry (4).", "S", "4");
    const QCommandLineOption freeOnly("free-only", "Only runs of the program on every processor.");
    const QCommandLineOption oneCoreOnly("one-core-only", "Only runs of the program pinned to processor 0.");
    const QCommandLineOption cores("cores", "Free runs on processors 0 .. N-1 only (every processor).", "N",
                                   "0");
    const QCommandLineOption fullPass("full-pass-ms", "The program's fullPassMs (its default).", "MS", "-1");
    const QCommandLineOption keep("keep", "Keep the clips and the program's folders in DIR.", "DIR");
    const QCommandLineOption smoke("smoke", "One short run that checks only that the benchmark works.");
    p.addOptions({runs, entries, leadIn, people, empty, freeOnly, oneCoreOnly, cores, fullPass, keep, smoke});
    p.process(app);
    const auto frames = [&](const QCommandLineOption& option) {
        return std::max(1, int(p.value(option).toDouble() * TResponseClip::kFps));
    };
    TOptions o;
    o.runs = std::max(1, p.value(runs).toInt());
    o.plan = TClipPlan{frames(leadIn), frames(people), frames(empty), std::max(1, p.value(entries).toInt())};
    o.free = !p.isSet(oneCoreOnly);
    o.oneCore = !p.isSet(freeOnly);
    o.keep = p.value(keep);
    o.cores = std::max(0, p.value(cores).toInt());
    o.fullPassMs = p.value(fullPass).toInt();
    o.smoke = p.isSet(smoke);
    if (o.smoke) {
        o.runs = 1;
        o.plan.entries = 2;
        o.plan.leadInFrames = kSmokeLeadInS * TResponseClip::kFps;
        o.plan.withMain = false; // the program reads the sub-stream only
        o.oneCore = false;
    }
    return o;
}

// The smoke run's check: every camera played and was read, and some entry was answered.
bool works(const TRun& r) {
    const long played =
        std::count_if(r.plays.begin(), r.plays.end(), [](const TPlaySummary& p) { return p.frames > 0; });
    return played >= kCameras && r.entries >= kCameras * 2 && r.notReady < r.entries &&
           !r.responses.empty() && r.gaps.reads > 0;
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const TOptions o = parseOptions(app);
    QTemporaryDir temp;
    const QString dir = o.keep.isEmpty() ? temp.path() : o.keep;
    const QString bin = QCoreApplication::applicationDirPath();
    QDir().mkpath(dir + "/clip");
    TResponseClip clip;
    std::fprintf(stderr, "[response] making the clip\n");
    if (!clip.make(zkvbench::sharedDir() + "/media/people_1080p25.mp4", dir + "/clip", o.plan,
                   bin + "/zkv-detect"))
        return fail(2, clip.error());
    const zkvfaults::TBinCopy copy(dir + "/bin", {"Ahua"});
    if (!stageStreamProgram(copy)) return fail(2, "cannot stage a copy of the program in " + dir + "/bin");

    std::vector<TRun> free, oneCore;
    for (int run = 0; run < o.runs; ++run) {
        for (const bool pinned : {false, true}) {
            if (pinned ? !o.oneCore : !o.free) continue;
            const char* mode = pinned ? "one-core" : "free";
            const QString home = QString("%1/run%2-%3").arg(dir).arg(run + 1).arg(mode);
            QString error;
            TRun result;
            if (!runOnce(TRunSetup{&clip, copy.program(), home, pinned ? 1 : o.cores, o.fullPassMs}, result,
                         error))
                return fail(1, QString("%1 run %2: %3").arg(mode).arg(run + 1).arg(error));
            report(mode, run + 1, result);
            (pinned ? oneCore : free).push_back(result);
            if (o.keep.isEmpty()) QDir(home).removeRecursively();
        }
    }

    QJsonObject out{{"response_clip", clip.checks()},
                    {"response_entries_per_camera", o.plan.entries},
                    {"response_person_hold_ms", kPersonHoldMsDefault},
                    {"response_poll_period_ms", kPollUs / 1000.0},
                    {"response_processors", double(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)))},
                    {"response_free_cores", o.cores},
                    {"response_full_pass_ms", o.fullPassMs}};
    if (!free.empty()) summarise(free, "response_", out);
    if (!oneCore.empty()) summarise(oneCore, "response_one_core_", out);
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Indented).constData());
    if (o.smoke && !works(free.front())) return fail(1, "the smoke run did not measure every camera");
    return 0;
}

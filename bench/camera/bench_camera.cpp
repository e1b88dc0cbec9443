// bench_camera: the simulated camera plug-in playing a 1080p video on 1 and on 4 cameras at
// once, each polled by a consumer thread as the detection thread polls it (every 15 ms, frame
// copied out, optionally busy for a while with each frame). Reports new frames per second per camera and the
// process's processor time per camera, as medians of several runs; the 1-camera run is the baseline of the
// 4-camera ratios. Then the monitor program with four cameras and detection off, headless and with
// its panes on a virtual display, against four bare decoders of the clip (the floor). The same
// with four network cameras on a local server's two streams of the clip (detection on the
// 640 x 360 sub-stream, panes on the 1920 x 1080 main stream), against bare decoders of
// the streams the program decodes.
#include "StreamProgram.h"
#include "TFloorRuns.h"
#include "TStreamPair.h"

#include <cameraPluginApi.h>
#include <zkvFunctions.h>

#include "TBenchStats.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QTemporaryDir>

#include <opencv2/core.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

namespace {
using zkvbench::median;
using zkvbench::processCpuSeconds;
using zkvbench::sharedDir;

// Entry points main() resolves from the plug-in library. It stops when one of them is null, so
// runOnce() calls them without checking.
struct TPlugin {
    RealPlayFunc realPlay = nullptr;
    ClosePlayFunc closePlay = nullptr;
    GetImageFunc getImage = nullptr;
};

// Result of one runOnce() call. The processor figures cover the whole process, so the consumers'
// frame copying is included along with the decoding.
struct TRun {
    double fpsPerCamera = 0; // mean over the cameras
    double cpuPerCamera = 0; // per cent of one processor
    double cpuOfMachine = 0; // per cent of all processors
};

// Returns the exit code, so main() can report and leave in one statement.
int fail(const QString& text) {
    std::fprintf(stderr, "bench_camera: %s\n", text.toLocal8Bit().constData());
    return 1;
}

// Plays the video on cameras 0..cameras-1 for the given time; false when a camera fails to open.
bool runOnce(const TPlugin& plugin, int cameras, double seconds, int pollMs, int workMs, TRun& result) {
    using clock = std::chrono::steady_clock;
    // Cameras are numbered from 0, and the same number later selects the frame counter, the polled
    // image and the camera to close.
    for (int i = 0; i < cameras; ++i)
        if (!plugin.realPlay("", "", "", 0, 0, 0, i)) return false;
    // Start-up (file opening, first decode) is not part of the steady load.
    std::this_thread::sleep_for(std::chrono::seconds(1));

    std::atomic<bool> stop{false};
    // Sized once, because atomics can be neither copied nor moved and the vector therefore cannot
    // grow.
    std::vector<std::atomic<int>> frames(cameras);
    std::vector<std::thread> consumers;
    // Both clocks are read before the consumers start and again after they are joined, so
    // processor time and wall time cover the same span.
    const double cpuStart = processCpuSeconds();
    const auto wallStart = clock::now();
    for (int i = 0; i < cameras; ++i) {
        // The camera number is captured by value, since the loop variable changes while the
        // threads run. The rest is captured by reference and stays valid because the threads are
        // joined in this function.
        consumers.emplace_back([&, i] {
            while (!stop) {
                zkv::TZKVImage image;
                cv::Mat lent;
                cv::Mat copy;
                if (plugin.getImage(&image, i) && zkv::ZKVImage2Mat(&image, lent)) {
                    // The destination is a new matrix on every pass, so each frame taken pays for
                    // an allocation as well as for the copy.
                    lent.copyTo(copy);
                    ++frames[i];
                    // The work pause comes on top of the poll pause: with 25 ms of work and 15 ms
                    // between polls, a consumer takes at most 1000 / 40 = 25 frames per second.
                    std::this_thread::sleep_for(std::chrono::milliseconds(workMs));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread& consumer : consumers)
        consumer.join();
    const double wall = std::chrono::duration<double>(clock::now() - wallStart).count();
    const double cpu = processCpuSeconds() - cpuStart;
    // Cameras are closed only after the joins, when no consumer can still be asking for an image.
    for (int i = 0; i < cameras; ++i)
        plugin.closePlay(i);

    int total = 0;
    for (const auto& count : frames)
        total += count;
    // With 4 cameras, 2000 frames in 20 s give 2000 / 20 / 4 = 25 frames per second. 40 s of
    // processor time in that span is 50 per cent per camera and, on 8 processors, 25 per cent of
    // the machine.
    result.fpsPerCamera = total / wall / cameras;
    result.cpuPerCamera = 100.0 * cpu / wall / cameras;
    // hardware_concurrency() may return 0 when the count is unknown; the lower bound of 1 prevents
    // a division by zero.
    result.cpuOfMachine = 100.0 * cpu / wall / std::max(1u, std::thread::hardware_concurrency());
    return true;
}

// Alternates bare decoders and the monitor program so that drift of the machine touches both.
bool floorFigures(const QString& clip, double seconds, int runs, QJsonObject& figures, QString& error) {
    TFloorRuns floor(QCoreApplication::applicationDirPath(), clip, seconds);
    // One virtual display serves all the runs; it is stopped when this function returns.
    TVirtualDisplay display;
    std::vector<double> bare, headless, shown;
    for (int run = 0; run < runs; ++run) {
        double cpu = 0;
        // A failed bare or headless run ends the loop and leaves headless short, which the size
        // check after the loop turns into a failure.
        if (!floor.bare(cpu)) break;
        bare.push_back(cpu);
        if (!floor.monitor(QString(), cpu)) break;
        headless.push_back(cpu);
        // Display runs are optional: without a virtual display, or when the monitor fails on it,
        // the loop goes on and the median uses the runs that worked.
        if (!display.name().isEmpty() && floor.monitor(display.name(), cpu)) shown.push_back(cpu);
    }
    error = floor.lastError();
    // Checking headless is enough for both lists, since a headless value is added only after the
    // bare value of the same run.
    if (int(headless.size()) < runs) return false;
    figures["camera_floor_runs"] = runs;
    figures["camera_floor_seconds_per_run"] = seconds;
    figures["camera_floor_bare_cpu_percent_median"] = median(bare);
    figures["camera_floor_monitor_cpu_percent_median"] = median(headless);
    // A ratio of medians, not a median of ratios: 90 against 60 gives 1.5, so the monitor costs
    // half as much again as bare decoding.
    figures["camera_floor_ratio_4"] = median(headless) / median(bare);
    if (!shown.empty()) {
        figures["camera_floor_monitor_display_cpu_percent_median"] = median(shown);
        figures["camera_floor_ratio_4_display"] = median(shown) / median(bare);
    }
    return true;
}

// Compares each way of running the monitor with bare decoders of the same streams: headless
// against the four sub-streams, and with panes against the four sub-streams plus the four main
// streams. Using the sub-stream floor for both would charge the main-stream decoding to the
// monitor.
bool streamFloorFigures(const QString& clip, double seconds, int runs, QJsonObject& figures, QString& error) {
    const QString bin = QCoreApplication::applicationDirPath();
    TStreamPair pair(bin, clip);
    // Declared before the copy made inside it, so the folder outlives the copy object. Both last
    // until the function returns, as the monitor is started from there in every run.
    QTemporaryDir home;
    const zkvfaults::TBinCopy copy(home.path() + "/bin", {"Ahua"});
    if (!pair.isValid() || !stageStreamProgram(copy)) {
        error = "no two-stream server: " + pair.error();
        return false;
    }
    TFloorRuns floor(bin, clip, seconds);
    // TCP carries the media over the RTSP connection, so no packet is lost on the way. The source
    // texts stop after rtph264depay because bare() appends the parser, decoder and sink.
    const QString rtsp = "rtspsrc protocols=tcp latency=200 location=rtsp://" + pair.address();
    // Has to precede the first run, otherwise bare() and monitor() would use the clip.
    floor.useStreams(
        {copy.program(), pair.address(), rtsp + "/main ! rtph264depay", rtsp + "/sub ! rtph264depay"});
    TVirtualDisplay display;
    std::vector<double> bareSub, bareBoth, headless, shown;
    for (int run = 0; run < runs; ++run) {
        double cpu = 0;
        if (!floor.bare(cpu)) break;
        bareSub.push_back(cpu);
        if (!floor.monitor(QString(), cpu)) break;
        headless.push_back(cpu);
        // continue rather than break: a missing display or a failed two-stream floor costs this
        // run its display figures, not the headless runs still to come.
        if (display.name().isEmpty() || !floor.bare(cpu, true)) continue;
        bareBoth.push_back(cpu);
        if (floor.monitor(display.name(), cpu)) shown.push_back(cpu);
    }
    error = floor.lastError();
    if (int(headless.size()) < runs) return false;
    figures["camera_floor_sub_bare_cpu_percent_median"] = median(bareSub);
    figures["camera_floor_sub_monitor_cpu_percent_median"] = median(headless);
    // Scales per cent of one processor to per cent of the machine: 120 on 8 processors is 15.
    figures["camera_floor_sub_cpu_percent_of_all"] =
        median(headless) / std::max(1u, std::thread::hardware_concurrency());
    figures["camera_floor_ratio_4_sub"] = median(headless) / median(bareSub);
    // A value in shown implies one in bareBoth, which is filled first, so both medians here have
    // data.
    if (!shown.empty()) {
        figures["camera_floor_sub_display_bare_cpu_percent_median"] = median(bareBoth);
        figures["camera_floor_sub_display_monitor_cpu_percent_median"] = median(shown);
        figures["camera_floor_ratio_4_sub_display"] = median(shown) / median(bareBoth);
    }
    return true;
}

// Each median is taken on its own, so the three may come from different runs. The single runs are
// kept in the order they were made, which lets a reader see drift or an outlier. Expects at least
// one run, which main() ensures.
QJsonObject summary(const std::vector<TRun>& runs) {
    std::vector<double> fps, cpu, machine;
    QJsonArray each;
    for (const TRun& run : runs) {
        fps.push_back(run.fpsPerCamera);
        cpu.push_back(run.cpuPerCamera);
        machine.push_back(run.cpuOfMachine);
        each.append(QJsonObject{{"fps_per_camera", run.fpsPerCamera},
                                {"cpu_percent_per_camera", run.cpuPerCamera},
                                {"cpu_percent_of_machine", run.cpuOfMachine}});
    }
    return QJsonObject{{"fps_per_camera_median", median(fps)},
                       {"cpu_percent_per_camera_median", median(cpu)},
                       {"cpu_percent_of_machine_median", median(machine)},
                       {"runs", each}};
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption video("video", "Video file to play.", "FILE",
                                   sharedDir() + "/media/people_1080p25.mp4");
    const QCommandLineOption seconds("seconds", "Measured time per run.", "S", "20");
    const QCommandLineOption runs("runs", "Runs per camera count.", "N", "3");
    const QCommandLineOption pollMs("poll-ms", "Pause between two polls of a consumer.", "MS", "15");
    const QCommandLineOption workMs(
        "work-ms", "Time a consumer spends on each frame it takes (as detection).", "MS", "0");
    const QCommandLineOption floorRuns("floor-runs", "Runs of the monitor against bare decoders (0: none).",
                                       "N", "3");
    const QCommandLineOption floorSeconds("floor-seconds", "Measured time per floor run.", "S", "10");
    const QCommandLineOption floorOnly("floor-only", "Only the monitor against bare decoders.");
    const QCommandLineOption noStreams("no-streams", "No floor runs of network cameras on two streams.");
    parser.addHelpOption();
    parser.addOptions({video, seconds, runs, pollMs, workMs, floorRuns, floorSeconds, floorOnly, noStreams});
    parser.process(app);
    // Text that is not a number converts to 0, so these lower bounds also catch mistyped values:
    // "--seconds abc" measures for 1 s. Only the work time may really be 0.
    const double runSeconds = std::max(1.0, parser.value(seconds).toDouble());
    const int runCount = std::max(1, parser.value(runs).toInt());
    const int poll = std::max(1, parser.value(pollMs).toInt());
    const int work = std::max(0, parser.value(workMs).toInt());

    QLibrary library(QCoreApplication::applicationDirPath() + "/simulate/libmonitorSimulate.so");
    TPlugin plugin;
    if (library.load()) {
        plugin.realPlay = reinterpret_cast<RealPlayFunc>(library.resolve(kRealPlayName));
        plugin.closePlay = reinterpret_cast<ClosePlayFunc>(library.resolve(kClosePlayName));
        plugin.getImage = reinterpret_cast<GetImageFunc>(library.resolve(kGetImageName));
    }
    // When the library does not load, the pointers keep their null defaults, so this one test
    // covers a failed load and a missing function.
    if (!plugin.realPlay || !plugin.closePlay || !plugin.getImage) return fail(library.errorString());
    // The video is named per camera through parameters, since runOnce() passes realPlay only empty
    // strings, zeros and the camera number. They are set before any camera opens, for the highest
    // count used below, 4.
    for (int i = 0; i < 4; ++i)
        zkv::APPaddOrSetParamString("SimulateVidio" + std::to_string(i), parser.value(video).toStdString());
    zkv::setStderrEcho(false);

    QJsonObject figures;
    // Zero, a negative count or unreadable text skips both floor comparisons, the network one
    // included.
    const int floorCount = std::max(0, parser.value(floorRuns).toInt());
    if (floorCount > 0) {
        QString error;
        // At least 2 s are measured per floor run, whatever was asked for. The warm-up in
        // measure() comes on top of that for each process started.
        if (!floorFigures(parser.value(video), std::max(2.0, parser.value(floorSeconds).toDouble()),
                          floorCount, figures, error))
            return fail("floor runs failed: " + error);
        if (!parser.isSet(noStreams) &&
            !streamFloorFigures(parser.value(video), std::max(2.0, parser.value(floorSeconds).toDouble()),
                                floorCount, figures, error))
            return fail("two-stream floor runs failed: " + error);
    }
    // Prints what the floor runs gathered and leaves out the plug-in runs; with no floor runs
    // either, the object is empty.
    if (parser.isSet(floorOnly)) {
        std::printf("%s\n", QJsonDocument(figures).toJson(QJsonDocument::Indented).constData());
        return 0;
    }

    // Alternate the two loads so that drift of the machine touches both alike.
    const int counts[] = {1, 4};
    // Index 0 holds the runs with one camera and index 1 those with four, in the order of counts.
    std::vector<TRun> results[2];
    for (int run = 0; run < runCount; ++run) {
        for (int c = 0; c < 2; ++c) {
            TRun result;
            // One camera that does not open ends the whole benchmark, without printing the figures
            // gathered so far.
            if (!runOnce(plugin, counts[c], runSeconds, poll, work, result))
                return fail("a camera did not open " + parser.value(video));
            results[c].push_back(result);
        }
    }

    const QJsonObject one = summary(results[0]);
    const QJsonObject four = summary(results[1]);
    figures["camera_video"] = parser.value(video);
    figures["camera_seconds_per_run"] = runSeconds;
    figures["camera_runs"] = runCount;
    figures["camera_consumer_work_ms"] = work;
    figures["camera_1"] = one;
    figures["camera_4"] = four;
    // Both sides are per camera, so 1 means that four cameras cost four times one camera. Medians
    // of 30 and 25 per cent give 1.2: each camera costs a fifth more when four play.
    figures["camera_cpu_per_camera_ratio_4_vs_1"] =
        four["cpu_percent_per_camera_median"].toDouble() / one["cpu_percent_per_camera_median"].toDouble();
    // Below 1, each camera delivers fewer new frames when four play than when one plays alone: 20
    // against 25 gives 0.8.
    figures["camera_fps_ratio_4_vs_1"] =
        four["fps_per_camera_median"].toDouble() / one["fps_per_camera_median"].toDouble();
    // The figures go to standard output as one JSON object, while fail() writes to standard error,
    // so the output can be parsed as it is.
    std::printf("%s\n", QJsonDocument(figures).toJson(QJsonDocument::Indented).constData());
    return 0;
}

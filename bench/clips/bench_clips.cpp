// bench_clips: processor time and memory of four (--cameras) simulated cameras playing a 1080p
// H.264 video with event clips off, on (5 s pre-roll kept: the state between events), and on
// while a clip is being written on every camera for the whole measured time (the worst case).
// Each run measures all three, in rotating order, in this one process; the figures are medians
// over the runs. Each camera is polled by a consumer thread every 15 ms, as the detection
// thread polls it. Every clip written is checked to hold its whole pre-roll and what followed
// ("wholeClips"); --pre 30 --mbit 8 is the longest pre-roll at a camera's high bit rate.
#include <cameraClipApi.h>
#include <zkvFunctions.h>

#include <gst/pbutils/pbutils.h>

#include "TBenchStats.h"
#include "TClipRing.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <thread>
#include <vector>

namespace {
using zkvbench::median;
using zkvbench::processCpuSeconds;
using zkvbench::sharedDir;

constexpr double kVideoFps = 25;

struct TPlugin {
    RealPlayFunc realPlay = nullptr;
    ClosePlayFunc closePlay = nullptr;
    GetImageFunc getImage = nullptr;
    KeepClipPrerollFunc keep = nullptr;
    StartClipFunc start = nullptr;
    EndClipFunc end = nullptr;
};

struct TRun {
    double cpuPercent = 0; // of one processor, whole process
    double rssMB = 0;
    double fps = 0;       // new frames per second per camera
    double playSpeed = 1; // of the video against the clock, since the pre-roll began
    int wholeClips = 0;
    double shortestClipSeconds = 0;
};

// Duration in seconds GStreamer's discoverer reads from file, or -1.
double clipSeconds(const QString& file) {
    g_autoptr(GstDiscoverer) discoverer = gst_discoverer_new(10 * GST_SECOND, nullptr);
    g_autofree gchar* uri = gst_filename_to_uri(file.toLocal8Bit().constData(), nullptr);
    g_autoptr(GstDiscovererInfo) info =
        discoverer ? gst_discoverer_discover_uri(discoverer, uri, nullptr) : nullptr;
    if (!info || gst_discoverer_info_get_result(info) != GST_DISCOVERER_OK) return -1;
    return double(gst_discoverer_info_get_duration(info)) / GST_SECOND;
}

// Waits (at most a minute) for every clip to be closed or given up, then counts the clips
// holding at least `least` seconds.
void checkClips(const QStringList& files, double least, TRun& result) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    const auto closed = [&] {
        return std::none_of(files.begin(), files.end(),
                            [](const QString& f) { return QFileInfo::exists(f + kClipPartSuffix); });
    };
    while (!closed() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    result.shortestClipSeconds = 1e9;
    for (const QString& file : files) {
        const double seconds = clipSeconds(file);
        result.wholeClips += seconds >= least;
        result.shortestClipSeconds = std::min(result.shortestClipSeconds, seconds);
    }
}

double rssMB() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toDouble() / 1024;
    return 0;
}

int fail(const QString& text) {
    std::fprintf(stderr, "bench_clips: %s\n", text.toLocal8Bit().constData());
    return 1;
}

// The 1080p people clip as a camera sends it: H.264 at about mbit Mbit/s with a key frame every
// second. openh264 stays well below the rate asked for on this calm scene (4 gives 2.6), so a
// veil of picture noise (noisy) makes it reach a camera's high rates.
bool makeVideo(const QString& path, double mbit, bool noisy) {
    const QStringList decoded{"filesrc", "location=" + sharedDir() + "/media/people_1080p25.mp4",
                              "!",       "qtdemux",
                              "!",       "h264parse",
                              "!",       "avdec_h264",
                              "!",       "videoconvert"};
    QStringList encoded{"openh264enc", QString("bitrate=%1").arg(qint64(mbit * 1e6)),
                        "gop-size=25", "!",
                        "h264parse",   "!",
                        "mp4mux",      "!",
                        "filesink",    "location=" + path};
    QStringList args{"-q", "-e"};
    if (!noisy) {
        args << decoded << "!" << encoded;
    } else {
        encoded.insert(1, "rate-control=bitrate");
        args << "compositor"
             << "name=mix"
             << "sink_1::alpha=0.15"
             << "!"
             << "videoconvert"
             << "!" << encoded << decoded << "!"
             << "mix."
             << "videotestsrc"
             << "pattern=snow"
             << "num-buffers=500"
             << "!"
             << "video/x-raw,format=I420,width=1920,height=1080,framerate=25/1"
             << "!"
             << "mix.";
    }
    return QProcess::execute("gst-launch-1.0", args) == 0 && QFileInfo(path).size() > 0;
}

enum TMode { M_OFF, M_KEPT, M_WRITING };

bool runOnce(const TPlugin& plugin, int cameras, TMode mode, int preSeconds, double seconds,
             const QString& folder, TRun& result) {
    for (int i = 0; i < cameras; ++i)
        if (!plugin.realPlay("", "", "", 0, 0, 0, i)) return false;
    std::atomic<bool> stop{false};
    std::vector<std::atomic<int>> frames(cameras);
    std::atomic<long long> played{0}; // frames of all cameras since the pre-roll began
    std::vector<std::thread> consumers;
    for (int i = 0; i < cameras; ++i)
        consumers.emplace_back([&, i] {
            while (!stop) {
                zkv::TZKVImage image;
                if (plugin.getImage(&image, i)) {
                    ++frames[i];
                    ++played;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
            }
        });
    const bool clips = mode != M_OFF;
    if (clips)
        for (int i = 0; i < cameras; ++i)
            plugin.keep(preSeconds, i);
    played = 0;
    const auto keptAt = std::chrono::steady_clock::now();
    // The pre-roll fills (and start-up passes) before anything is measured, in both modes.
    std::this_thread::sleep_for(std::chrono::seconds(preSeconds + 2));
    bool started = true;
    QStringList files;
    if (mode == M_WRITING)
        for (int i = 0; i < cameras; ++i) {
            files << QString("%1/camera%2.mp4").arg(folder).arg(i + 1);
            started = plugin.start(files.back().toLocal8Bit().constData(), preSeconds, i) && started;
        }
    for (auto& f : frames)
        f = 0;
    const double cpuStart = processCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(qint64(seconds * 1000)));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    result.cpuPercent = 100 * (processCpuSeconds() - cpuStart) / wall;
    malloc_trim(0); // what the allocator merely keeps is not what the clips cost
    result.rssMB = rssMB();
    int total = 0;
    for (auto& f : frames)
        total += f;
    result.fps = total / wall / cameras;
    const double sinceKept = std::chrono::duration<double>(std::chrono::steady_clock::now() - keptAt).count();
    result.playSpeed = std::min(1.0, double(played) / sinceKept / cameras / kVideoFps);
    stop = true;
    for (std::thread& c : consumers)
        c.join();
    for (int i = 0; i < cameras; ++i)
        if (clips) {
            plugin.end(i);
            plugin.keep(-1, i);
        }
    // The pre-roll and what was written while measured, less a key-frame interval. The video
    // advances more slowly than the clock when the machine cannot decode four streams in
    // real time: the ring keeps preSeconds of the clock, so a whole clip holds that much less.
    checkClips(files, (preSeconds + seconds) * result.playSpeed - 1.5, result);
    for (int i = 0; i < cameras; ++i)
        plugin.closePlay(i);
    for (const QString& file : QDir(folder).entryList(QDir::Files))
        QFile::remove(folder + "/" + file);
    return started;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption video("video", "H.264 .mp4 to play (default: people_1080p25.mp4 at 4 Mbit/s).",
                                   "file");
    const QCommandLineOption seconds("seconds", "Measured seconds per mode and run.", "s", "15");
    const QCommandLineOption runs("runs", "Runs (each measures off and on).", "n", "3");
    const QCommandLineOption pre("pre", "Pre-roll seconds.", "s", "5");
    const QCommandLineOption mbit("mbit", "Make the video at about this bit rate, with picture noise.",
                                  "Mbit/s");
    const QCommandLineOption camerasOption("cameras", "Cameras playing at once (1-4).", "n", "4");
    parser.addOptions({video, seconds, runs, pre, mbit, camerasOption});
    parser.addHelpOption();
    parser.process(app);

    QTemporaryDir temp;
    if (!temp.isValid()) return fail("no temporary folder");
    QString file = parser.value(video);
    if (file.isEmpty()) {
        file = temp.filePath("people_1080p.mp4");
        if (!makeVideo(file, parser.isSet(mbit) ? parser.value(mbit).toDouble() : 4, parser.isSet(mbit)))
            return fail("cannot encode the benchmark video (gst-launch-1.0, openh264enc)");
    }
    gst_init(nullptr, nullptr);
    const QString folder = temp.filePath("clips");
    QDir().mkpath(folder);

    QLibrary library(QCoreApplication::applicationDirPath() + "/simulate/libmonitorSimulate.so");
    TPlugin plugin;
    plugin.realPlay = reinterpret_cast<RealPlayFunc>(library.resolve(kRealPlayName));
    plugin.closePlay = reinterpret_cast<ClosePlayFunc>(library.resolve(kClosePlayName));
    plugin.getImage = reinterpret_cast<GetImageFunc>(library.resolve(kGetImageName));
    plugin.keep = reinterpret_cast<KeepClipPrerollFunc>(library.resolve(kKeepClipPrerollName));
    plugin.start = reinterpret_cast<StartClipFunc>(library.resolve(kStartClipName));
    plugin.end = reinterpret_cast<EndClipFunc>(library.resolve(kEndClipName));
    if (!plugin.realPlay || !plugin.closePlay || !plugin.getImage || !plugin.keep || !plugin.start ||
        !plugin.end)
        return fail("cannot load the simulated camera: " + library.errorString());
    const int cameras = std::clamp(parser.value(camerasOption).toInt(), 1, 4);
    for (int i = 0; i < cameras; ++i)
        zkv::APPaddOrSetParamString("SimulateVidio" + std::to_string(i), file.toStdString());

    const int preSeconds = parser.value(pre).toInt();
    const double measured = parser.value(seconds).toDouble();
    std::vector<double> cpu[3], rss[3], fps[3];
    int clipsStarted = 0, clipsWhole = 0;
    double shortestClip = 1e9;
    double slowestPlay = 1;
    for (int r = 0; r < parser.value(runs).toInt(); ++r) {
        for (int k = 0; k < 3; ++k) { // rotating order
            const TMode mode = TMode((r + k) % 3);
            TRun run;
            if (!runOnce(plugin, cameras, mode, preSeconds, measured, folder, run))
                return fail(mode == M_WRITING ? "a clip did not start" : "a camera did not play");
            if (mode == M_WRITING) {
                clipsStarted += cameras;
                clipsWhole += run.wholeClips;
                shortestClip = std::min(shortestClip, run.shortestClipSeconds);
                slowestPlay = std::min(slowestPlay, run.playSpeed);
            }
            cpu[mode].push_back(run.cpuPercent);
            rss[mode].push_back(run.rssMB);
            fps[mode].push_back(run.fps);
        }
    }
    const double bitrate = QFileInfo(file).size() * 8 / 20.0 / 1e6; // the clip lasts 20 s
    QJsonObject figures{{"cameras", cameras},
                        {"videoMbitPerS", bitrate},
                        {"preSeconds", preSeconds},
                        {"runs", int(cpu[M_OFF].size())},
                        {"ringBoundMB", double(TClipRing::kMaxBytes) / 1e6},
                        {"clipsStarted", clipsStarted},
                        {"wholeClips", clipsWhole},
                        {"shortestClipSeconds", shortestClip},
                        {"clipSecondsExpected", preSeconds + measured},
                        {"slowestPlaySpeed", slowestPlay}};
    const char* names[] = {"off", "kept", "writing"};
    for (int m = 0; m < 3; ++m) {
        QJsonObject mode{
            {"cpuPercent", median(cpu[m])}, {"rssMB", median(rss[m])}, {"fpsPerCamera", median(fps[m])}};
        if (m != M_OFF) {
            mode.insert("cpuIncreasePercent",
                        100 * (median(cpu[m]) - median(cpu[M_OFF])) / median(cpu[M_OFF]));
            mode.insert("rssMBMorePerCamera", (median(rss[m]) - median(rss[M_OFF])) / cameras);
        }
        figures.insert(names[m], mode);
    }
    figures = QJsonObject{{"clips", figures}};
    std::printf("%s\n", QJsonDocument(figures).toJson(QJsonDocument::Indented).constData());
    return 0;
}

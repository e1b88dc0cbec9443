// Runs the real pipeline (simulated cameras, detector, control and detection threads) under
// the processor cap the camera grid applies, and reports per camera configuration: detection
// passes per second per camera, frames inferred twice, processor use, frame-to-status
// latency and peak memory (high-water mark so far, so the 4-camera figure follows the 1-camera
// one), on the people clip and on the 1080p25 clip. Prints one JSON object.
// With --streams instead: four network cameras reading a local server's two streams of the
// 1080p25 clip (1920 x 1080 main, 640 x 360 sub), detecting on the main stream (the baseline)
// and on the sub-stream, and what each further camera adds to the memory beyond its decoder.
// --suffix names the keys of a run under other conditions (taskset -c 0: "_one_core").
#include "TBenchPipeline.h"
#include "TStreamPair.h"
#include "TDataPaths.h"
#include "camera/TCameraPlugin.h"
#include "config/TMonitorConfig.h"
#include "vision/TDetecteManager.h"
#include "vision/TVisionSystem.h"

#include <ZKQBase.h>
#include <zkvFunctions.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <ctime>
#include <unistd.h>

namespace {

// Defaults of the command line; the durations are in seconds and apply to each run.
struct Options {
    double seconds = 15;
    double warmup = 4;
    int runs = 3;
    QString clip = QString(ZKV_SHARED_DIR) + "/media/people.mp4";
    // A camera's real decode load and frame rate, for the latency that a host sees.
    QString hdClip = QString(ZKV_SHARED_DIR) + "/media/people_1080p25.mp4";
    bool streams = false;
    QString suffix;
};

// Seconds as a double from either clock in use: CLOCK_MONOTONIC for elapsed time,
// CLOCK_PROCESS_CPUTIME_ID for the processor time of all threads of this process.
double now(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// VmHWM is the highest resident size since the process started and never falls, so it can't be
// assigned to a single run. The kernel gives kB: 204800 becomes 200.
double peakRssMb() {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Resident size at this moment, for this process or a child. A process that is gone, or has no
// VmRSS line, gives 0.
double rssMb(qint64 pid) {
    QFile f(QString("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Takes a copy because it sorts. An even count gives the mean of the middle two: 1, 2, 4, 9 gives
// 3.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Nearest rank, without interpolation. For 21 values and p = 0.95 the index is 0.95 * 20 + 0.5 =
// 19.5, cut to 19, the second largest; min keeps the index inside the list.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// Sleeps while calling the processor cap every 200 ms, as the camera grid's timer does.
void runCapped(double seconds) {
    const double end = now(CLOCK_MONOTONIC) + seconds;
    // The deadline is tested only between sleeps, so a call can last some 200 ms longer than
    // asked. Callers that need a rate must measure the time themselves.
    while (now(CLOCK_MONOTONIC) < end) {
        AppCPUlimit(30);
        QThread::msleep(200);
    }
}

// Detection is stopped before the cameras are closed. All slots are closed, however many the run
// used.
void stopAll() {
    detecteManager.stopAll();
    for (int i = 0; i < MAX_CAMERA_CNT; ++i)
        cameraPlugin.closePlay(i);
}

// Figures of one run, covering only the measured time after the warm-up, except for the resident
// size.
struct RunResult {
    double passesPerCamera;
    long long repeated;
    double cpuPercent;
    double p95Ms;
    double rssMb; // at the end of the run, all cameras playing
};

// Starts the cameras, lets them settle, then takes counters and clocks before and after the
// measured time and reports the differences. Ends with everything stopped, so the next run starts
// its cameras again.
RunResult measureOnce(int cameras, const Options& opt) {
    monitorConfig.cameraCnt = cameras;
    visionSystem.startCameras();
    visionSystem.wait();
    runCapped(opt.warmup);

    // The counters already hold the warm-up's frames, so their values are noted here and
    // subtracted later.
    long long inferred0[MAX_CAMERA_CNT];
    long long repeated0 = 0;
    for (int i = 0; i < cameras; ++i) {
        inferred0[i] = detecteManager.mDetecteThreads[i].inferredFrames();
        repeated0 += detecteManager.mDetecteThreads[i].stats().repeated;
    }
    const double wall0 = now(CLOCK_MONOTONIC);
    const double cpu0 = now(CLOCK_PROCESS_CPUTIME_ID);
    runCapped(opt.seconds);
    // The clocks are read before the statistics are gathered, so that work does not count as
    // pipeline load.
    const double wall = now(CLOCK_MONOTONIC) - wall0;
    const double cpu = now(CLOCK_PROCESS_CPUTIME_ID) - cpu0;

    // repeated starts at minus the old total and the loop adds the new ones: 2 and 3 before, 4 and
    // 3 after, gives -5 + 7 = 2. The processor share is of all online processors: 30 s used in 15
    // s on 8 of them is 25 %.
    RunResult r{0, -repeated0, 100.0 * cpu / (wall * double(sysconf(_SC_NPROCESSORS_ONLN))), 0, 0};
    std::vector<double> latencies;
    for (int i = 0; i < cameras; ++i) {
        const TDetecteThread& t = detecteManager.mDetecteThreads[i];
        const long long fresh = t.inferredFrames() - inferred0[i];
        // Dividing by cameras makes the sum a mean: four cameras with 150 new frames each in 15 s
        // add 2.5 apiece, giving 10.
        r.passesPerCamera += double(fresh) / wall / cameras;
        // A local copy, so that both iterators passed to insert below belong to the same list.
        const TDetecteThread::TStats s = t.stats();
        r.repeated += s.repeated;
        // Only the newest entries, one per fresh frame, belong to the measured time. The list may
        // hold fewer than that, hence min; max keeps a negative difference from turning into a
        // huge size_t.
        const size_t take = std::min(s.latencyMs.size(), size_t(std::max(0LL, fresh)));
        latencies.insert(latencies.end(), s.latencyMs.end() - long(take), s.latencyMs.end());
    }
    r.p95Ms = percentile(latencies, 0.95);
    // Read before stopAll, while the cameras still hold their buffers and decoders.
    r.rssMb = rssMb(QCoreApplication::applicationPid());
    stopAll();
    return r;
}

// Repeats the run and takes the median of each rate, latency and size, so one disturbed run weighs
// little. Repeated frames are summed instead, since even a single one should show.
QJsonObject measure(int cameras, const Options& opt) {
    std::vector<double> passes, cpu, p95, rss;
    long long repeated = 0;
    for (int run = 0; run < opt.runs; ++run) {
        const RunResult r = measureOnce(cameras, opt);
        passes.push_back(r.passesPerCamera);
        cpu.push_back(r.cpuPercent);
        p95.push_back(r.p95Ms);
        rss.push_back(r.rssMb);
        repeated += r.repeated;
        std::fprintf(stderr, "[bench] %d camera(s), run %d: %.2f passes/s/camera, %.1f %% CPU, p95 %.1f ms\n",
                     cameras, run + 1, r.passesPerCamera, r.cpuPercent, r.p95Ms);
    }
    return QJsonObject{{"cameras", cameras},
                       {"passes_per_s_per_camera", median(passes)},
                       {"frames_inferred_twice", double(repeated)},
                       {"cpu_percent_of_all", median(cpu)},
                       {"frame_to_status_p95_ms", median(p95)},
                       {"peak_rss_mb", peakRssMb()},
                       {"rss_mb", median(rss)},
                       {"runs", opt.runs},
                       {"seconds_per_run", opt.seconds}};
}

// Gives every slot the same clip, so one call serves the runs with one camera and with four.
void playClip(const QString& clip) {
    for (int i = 0; i < MAX_CAMERA_CNT; ++i)
        zkv::APPaddOrSetParamString("SimulateVidio" + std::to_string(i), zkq::qstr2str(clip));
}

// The plug-in is loaded from a folder of its own, whose camera.json names the server's streams.
bool useStreamPair(const TStreamPair& pair, const QTemporaryDir& plugins) {
    const QString folder = plugins.filePath("Ahua");
    QFile config(folder + "/camera.json");
    // The folder must exist before the link and the configuration can be made in it. The plug-in
    // root and camera type are changed only once all three steps have succeeded.
    if (!QDir().mkpath(folder) ||
        !QFile::link(QCoreApplication::applicationDirPath() + "/Ahua/libMonitorAhua.so",
                     folder + "/libMonitorAhua.so") ||
        !config.open(QIODevice::WriteOnly) || config.write(TStreamPair::cameraJson()) <= 0)
        return false;
    cameraPlugin.setPluginRoot(zkq::qstr2str(plugins.path()) + "/");
    monitorConfig.cameraType = CT_AHUA;
    for (TCameraPara& para : monitorConfig.cameraPara) {
        // The address carries the port too, because the URL templates put the path directly after
        // {ip}.
        para.IP = zkq::qstr2str(pair.address());
        para.Account = "bench";
        para.passWord = "bench";
    }
    return true;
}

// Sets all slots, and is called before measure, which starts the cameras anew for each run.
void detectOn(int stream) {
    for (TCameraPara& para : monitorConfig.cameraPara)
        para.detectStream = stream;
}

// Resident memory of n bare decoders of the sub-stream in one process, once they play.
double bareDecodersMb(const TStreamPair& pair, int n) {
    QStringList args{"-q"};
    // All n pipelines go into one gst-launch process, so what the process itself costs is counted
    // once and drops out when two sizes are subtracted.
    for (int i = 0; i < n; ++i)
        args << "rtspsrc"
             << "location=rtsp://" + pair.address() + "/sub"
             << "protocols=tcp"
             << "latency=200"
             << "!"
             << "rtph264depay"
             << "!"
             << "h264parse"
             << "!"
             << "avdec_h264"
             << "max-threads=1"
             << "!"
             << "fakesink"
             << "sync=true";
    QProcess decoders;
    decoders.start("gst-launch-1.0", args);
    if (!decoders.waitForStarted(10000)) return 0;
    // Gives the decoders time to connect and fill their buffers before the size is read.
    QThread::msleep(6000);
    const double mb = rssMb(decoders.processId());
    decoders.terminate();
    if (!decoders.waitForFinished(5000)) {
        decoders.kill();
        decoders.waitForFinished(5000);
    }
    return mb;
}

// Measures the two-stream case and prints its JSON. The pair must outlive all the measurements, as
// its destructor ends the server that both the cameras and the bare decoders read from.
int measureStreams(const Options& opt) {
    TStreamPair pair(QCoreApplication::applicationDirPath(), opt.hdClip);
    QTemporaryDir plugins;
    if (!pair.isValid() || !useStreamPair(pair, plugins)) {
        std::fprintf(stderr, "bench_pipeline: no two-stream server: %s\n", qPrintable(pair.error()));
        return 1;
    }
    // Memory is never given back, so the smaller loads come first.
    detectOn(ZKV_STREAM_SUB);
    const QJsonObject sub1 = measure(1, opt);
    const QJsonObject sub4 = measure(4, opt);
    detectOn(ZKV_STREAM_MAIN);
    const QJsonObject main4 = measure(4, opt);
    const double bare1 = bareDecodersMb(pair, 1);
    const double bare4 = bareDecodersMb(pair, 4);
    // Going from one to four adds three decoders: 40 MB and 100 MB give 20 MB for each further
    // one.
    const double decoderPerCamera = (bare4 - bare1) / 3;
    // The same difference for the pipeline, less the decoder's part: 300 MB and 420 MB give 40 MB
    // per camera, of which 40 - 20 = 20 MB is its own.
    const double ownPerCamera =
        (sub4["rss_mb"].toDouble() - sub1["rss_mb"].toDouble()) / 3 - decoderPerCamera;
    const QString& x = opt.suffix;
    const QJsonObject out{
        {"pipeline_streams" + x,
         QJsonObject{{"4_cameras_main", main4}, {"1_camera_sub", sub1}, {"4_cameras_sub", sub4}}},
        {"passes_per_s_per_camera_main_4" + x, main4["passes_per_s_per_camera"]},
        {"cpu_percent_of_all_main_4" + x, main4["cpu_percent_of_all"]},
        {"frame_to_status_p95_ms_main_4" + x, main4["frame_to_status_p95_ms"]},
        {"passes_per_s_per_camera_sub_4" + x, sub4["passes_per_s_per_camera"]},
        {"cpu_percent_of_all_sub_4" + x, sub4["cpu_percent_of_all"]},
        {"frame_to_status_p95_ms_sub_4" + x, sub4["frame_to_status_p95_ms"]},
        {"memory_decoder_mb_per_further_camera_sub" + x, decoderPerCamera},
        {"memory_own_mb_per_further_camera_sub" + x, ownPerCamera}};
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Indented).constData());
    return 0;
}

Options parse(const QStringList& args) {
    Options opt;
    // Stops one short of the end, so args[i + 1] exists for each option that takes a value. If an
    // option is given twice, the last one wins.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--seconds") opt.seconds = args[i + 1].toDouble();
        // At least one run, also for text that is not a number, which toInt turns into 0.
        if (args[i] == "--runs") opt.runs = std::max(1, args[i + 1].toInt());
        if (args[i] == "--clip") opt.clip = args[i + 1];
        if (args[i] == "--hd-clip") opt.hdClip = args[i + 1];
        if (args[i] == "--warmup") opt.warmup = args[i + 1].toDouble();
        if (args[i] == "--suffix") opt.suffix = args[i + 1];
    }
    // Takes no value, so it is looked up in the whole list and may also stand last, where the loop
    // does not look.
    opt.streams = args.contains("--streams");
    return opt;
}

} // namespace

// Prepares the shared configuration once, then either measures the two network streams or plays
// both clips on simulated cameras with one and four cameras.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const Options opt = parse(app.arguments());
    QTemporaryDir data;
    // Lives on main's stack while visionSystem holds a pointer to it, so both ways out below reset
    // that pointer before main returns.
    unsigned char block[kShareMemSize] = {};
    prepareBenchPipeline(data, block);
    for (int i = 0; i < MAX_CAMERA_CNT; ++i) {
        monitorConfig.cameraPara[i].needDetecte = true;
        monitorConfig.cameraPara[i].ConfThresh = 0.3;
    }
    if (opt.streams) {
        // Overrides the simulated camera type that prepareBenchPipeline has set, so no simulated
        // clip is needed on this path.
        const int result = measureStreams(opt);
        visionSystem.mShareMem = nullptr;
        return result;
    }

    playClip(opt.clip);
    // One camera comes before four because the peak memory only rises; the other order would
    // report the larger load's peak for both.
    QJsonObject one = measure(1, opt);
    QJsonObject four = measure(4, opt);
    playClip(opt.hdClip);
    QJsonObject hdOne = measure(1, opt);
    QJsonObject hdFour = measure(4, opt);
    visionSystem.mShareMem = nullptr;
    // The full results are nested under "pipeline". The latencies and the pass rate repeated at
    // the top level come from the 1080p25 clip, while the frames inferred twice are added up over
    // all four measurements.
    const QJsonObject out{{"pipeline", QJsonObject{{"1_camera", one},
                                                   {"4_cameras", four},
                                                   {"1_camera_1080p25", hdOne},
                                                   {"4_cameras_1080p25", hdFour}}},
                          {"frame_to_status_p95_ms", hdOne["frame_to_status_p95_ms"]},
                          {"frame_to_status_p95_ms_4", hdFour["frame_to_status_p95_ms"]},
                          {"passes_per_s_per_camera_1080p25_4", hdFour["passes_per_s_per_camera"]},
                          {"frames_inferred_twice", one["frames_inferred_twice"].toDouble() +
                                                        four["frames_inferred_twice"].toDouble() +
                                                        hdOne["frames_inferred_twice"].toDouble() +
                                                        hdFour["frames_inferred_twice"].toDouble()}};
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Indented).constData());
    return 0;
}

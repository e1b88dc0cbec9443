// Soak run of the whole program: simulated cameras with detection, person pictures and
// picture saving on, for a set time. Samples the program's resident memory, open file
// descriptors and threads from /proc every interval, counts the pictures written, and
// prints a JSON report of the growth after the warm-up and of the write rate.
//
//   bench_soak [--duration S] [--interval S] [--warmup S] [--save-delay MS] [--cameras N]
//              [--max-rss-growth-pct P] [--max-fd-growth N] [--max-thread-growth N]
//              [--report FILE] [--keep DIR]
//
// Exit status: 0 targets met, 1 the program died or did not end cleanly, 2 set-up failed,
// 3 a memory, descriptor or thread target was missed (also when the run was too short to
// compare two windows).
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kExitTargetsMissed = 3;

struct TSample {
    double t = 0;
    qint64 rssKb = 0;
    int fds = 0;
    int threads = 0;
    qint64 files = 0;
    qint64 bytes = 0;
};

struct TOptions {
    int durationS = 1800;
    int intervalS = 10;
    int warmupS = 60;
    int saveDelayMs = 500;
    int cameras = 4;
    double maxRssGrowthPct = 5;
    int maxFdGrowth = 0;
    int maxThreadGrowth = 0;
    QString report;
    QString keep;
};

QString sharedDir() {
    const QByteArray env = qgetenv("ZKV_SHARED_DIR");
    return env.isEmpty() ? QString(ZKV_SHARED_DIR) : QString::fromLocal8Bit(env);
}

qint64 statusField(const QByteArray& status, const QByteArray& key) {
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith(key)) return line.mid(key.size()).simplified().split(' ').value(0).toLongLong();
    return -1;
}

// False when the process is gone.
bool sampleProcess(qint64 pid, TSample& s) {
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = status.readAll();
    s.rssKb = statusField(text, "VmRSS:");
    s.threads = int(statusField(text, "Threads:"));
    s.fds = QDir(QString("/proc/%1/fd").arg(pid))
                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                .size();
    return s.rssKb > 0;
}

void countPictures(const QString& dir, TSample& s) {
    QDirIterator it(dir, {"*.jpg"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++s.files;
        s.bytes += it.fileInfo().size();
    }
}

QJsonObject toJson(const TSample& s) {
    return QJsonObject{{"t_s", s.t},           {"rss_kb", s.rssKb}, {"fds", s.fds},
                       {"threads", s.threads}, {"files", s.files},  {"bytes", s.bytes}};
}

QJsonObject settings(const TOptions& o) {
    const QStringList clips{"people.mp4", "no_people.mp4"};
    QJsonObject root{{"cameraType", 0}, {"cameraCnt", o.cameras}, {"isSaveDetectePic", true}};
    for (int i = 0; i < o.cameras; ++i)
        root.insert(QString("camera%1").arg(i + 1),
                    QJsonObject{{"needDetecte", true},
                                {"ConfThresh", 0.3},
                                {"saveImgDelayTime", o.saveDelayMs},
                                {"SimulateVidio", sharedDir() + "/media/" + clips[i % clips.size()]}});
    return root;
}

TOptions parseOptions(const QCoreApplication& app) {
    QCommandLineParser p;
    p.addHelpOption();
    const QCommandLineOption duration("duration", "Run time in seconds (1800).", "S", "1800");
    const QCommandLineOption interval("interval", "Seconds between samples (10).", "S", "10");
    const QCommandLineOption warmup("warmup", "Seconds before the baseline sample (60).", "S", "60");
    const QCommandLineOption delay("save-delay", "saveImgDelayTime of every camera, ms (500).", "MS", "500");
    const QCommandLineOption cameras("cameras", "Number of cameras, 1-4 (4).", "N", "4");
    const QCommandLineOption rssGrowth("max-rss-growth-pct", "Target: resident memory growth below P % (5).",
                                       "P", "5");
    const QCommandLineOption fdGrowth("max-fd-growth", "Target: at most N more descriptors (0).", "N", "0");
    const QCommandLineOption threadGrowth("max-thread-growth", "Target: at most N more threads (0).", "N",
                                          "0");
    const QCommandLineOption report("report", "Also write the JSON report to FILE.", "FILE");
    const QCommandLineOption keep("keep", "Run in DIR and keep it (pictures, log).", "DIR");
    p.addOptions(
        {duration, interval, warmup, delay, cameras, rssGrowth, fdGrowth, threadGrowth, report, keep});
    p.process(app);
    TOptions o;
    o.durationS = std::max(1, p.value(duration).toInt());
    o.intervalS = std::max(1, p.value(interval).toInt());
    o.warmupS = std::clamp(p.value(warmup).toInt(), 0, o.durationS);
    o.saveDelayMs = std::max(0, p.value(delay).toInt());
    o.cameras = std::clamp(p.value(cameras).toInt(), 1, 4);
    o.maxRssGrowthPct = p.value(rssGrowth).toDouble();
    o.maxFdGrowth = p.value(fdGrowth).toInt();
    o.maxThreadGrowth = p.value(threadGrowth).toInt();
    o.report = p.value(report);
    o.keep = p.value(keep);
    return o;
}

double growthPct(qint64 from, qint64 to) {
    return from > 0 ? 100.0 * double(to - from) / double(from) : 0.0;
}

// Growth is judged between the medians of two windows, so that a thread or descriptor that
// lives for a moment (a file being written) does not count.
constexpr double kWindowS = 60;

template <class T> T median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median memory, descriptors and threads of samples (not empty); time and picture counts of
// its first sample.
TSample medianOf(const std::vector<TSample>& samples) {
    TSample m = samples.front();
    std::vector<qint64> rss;
    std::vector<int> fds;
    std::vector<int> threads;
    for (const TSample& s : samples) {
        rss.push_back(s.rssKb);
        fds.push_back(s.fds);
        threads.push_back(s.threads);
    }
    m.rssKb = median(rss);
    m.fds = median(fds);
    m.threads = median(threads);
    return m;
}

// The baseline is the first samples after the warm-up, the final window the last ones: at
// most kWindowS each, and never sharing a sample, so a short run cannot compare a stretch
// with itself. Both empty when fewer than two samples follow the warm-up.
struct TWindows {
    std::vector<TSample> baseline;
    std::vector<TSample> final;
};
TWindows windowsOf(const std::vector<TSample>& all, const TOptions& o) {
    std::vector<TSample> after;
    for (const TSample& s : all)
        if (s.t >= o.warmupS) after.push_back(s);
    const size_t perWindow = std::max<size_t>(1, size_t(kWindowS / o.intervalS));
    const size_t n = std::min(perWindow, after.size() / 2);
    return {std::vector<TSample>(after.begin(), after.begin() + long(n)),
            std::vector<TSample>(after.end() - long(n), after.end())};
}

QJsonArray span(const std::vector<TSample>& window) {
    return QJsonArray{window.front().t, window.back().t};
}

// Fills in the growth figures and returns the missed targets (none: all met).
QStringList judge(const std::vector<TSample>& all, const TOptions& o, QJsonObject& out) {
    const TWindows w = windowsOf(all, o);
    if (w.baseline.empty()) return {"too few samples after the warm-up to compare two windows"};
    const TSample b = medianOf(w.baseline);
    const TSample e = medianOf(w.final);
    const double spanS = std::max(1e-3, all.back().t - b.t);
    const double rssGrowth = growthPct(b.rssKb, e.rssKb);
    out.insert("baseline_window_s", span(w.baseline));
    out.insert("final_window_s", span(w.final));
    out.insert("baseline_median", toJson(b));
    out.insert("final_median", toJson(e));
    out.insert("rss_growth_pct", rssGrowth);
    out.insert("fd_growth", e.fds - b.fds);
    out.insert("thread_growth", e.threads - b.threads);
    out.insert("files_per_s", double(all.back().files - b.files) / spanS);
    out.insert("mb_per_s", double(all.back().bytes - b.bytes) / spanS / 1e6);
    QStringList missed;
    if (!(rssGrowth < o.maxRssGrowthPct))
        missed << QString("resident memory grew %1 % (target below %2 %)")
                      .arg(rssGrowth, 0, 'f', 1)
                      .arg(o.maxRssGrowthPct);
    if (e.fds - b.fds > o.maxFdGrowth)
        missed << QString("descriptors grew by %1 (target at most %2)").arg(e.fds - b.fds).arg(o.maxFdGrowth);
    if (e.threads - b.threads > o.maxThreadGrowth)
        missed << QString("threads grew by %1 (target at most %2)")
                      .arg(e.threads - b.threads)
                      .arg(o.maxThreadGrowth);
    return missed;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const TOptions o = parseOptions(app);
    QTemporaryDir temp;
    const QString home = o.keep.isEmpty() ? temp.path() : o.keep;
    const QString monitorDir = home + "/data/Quillmore/0.0/ZKV/ZKVMonitor";
    QDir().mkpath(monitorDir);
    QDir().mkpath(home + "/config");
    QDir().mkpath(home + "/run");
    QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile config(monitorDir + "/config.xml");
    if (!config.open(QIODevice::WriteOnly) || config.write(QJsonDocument(settings(o)).toJson()) <= 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(config.fileName()));
        return 2;
    }
    config.close();

    QProcess monitor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_RUNTIME_DIR", home + "/run");
    env.insert("ZKV_DATA_DRIVE", home + "/no-volume");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    monitor.setProcessEnvironment(env);
    monitor.setStandardOutputFile(QProcess::nullDevice());
    monitor.setStandardErrorFile(home + "/stderr.txt");
    // The program with picture saving on, which the settings file alone cannot switch on.
    monitor.setProgram(QCoreApplication::applicationDirPath() + "/faults_monitor_saving");
    monitor.start();
    if (!monitor.waitForStarted(10000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(monitor.program()));
        return 2;
    }

    QJsonArray samples;
    std::vector<TSample> all;
    QElapsedTimer clock;
    clock.start();
    bool alive = true;
    for (int next = 0; alive && next <= o.durationS; next += o.intervalS) {
        while (clock.elapsed() < qint64(next) * 1000)
            QThread::msleep(100);
        TSample s;
        s.t = clock.elapsed() / 1000.0;
        alive = sampleProcess(monitor.processId(), s) && monitor.state() == QProcess::Running;
        if (!alive) break;
        countPictures(monitorDir, s);
        all.push_back(s);
        samples.append(toJson(s));
        std::fprintf(stderr, "[soak] %6.0f s  rss %7lld kB  fds %3d  threads %3d  pictures %lld\n", s.t,
                     s.rssKb, s.fds, s.threads, s.files);
    }
    monitor.terminate();
    const bool ended = monitor.waitForFinished(60000);
    if (!ended) monitor.kill();
    const bool cleanExit = ended && monitor.exitStatus() == QProcess::NormalExit && monitor.exitCode() == 0;

    QJsonObject out{{"duration_s", o.durationS},      {"interval_s", o.intervalS}, {"warmup_s", o.warmupS},
                    {"save_delay_ms", o.saveDelayMs}, {"cameras", o.cameras},      {"samples", samples},
                    {"alive_to_end", alive},          {"clean_exit", cleanExit}};
    const QStringList missed = judge(all, o, out);
    out.insert("targets_met", missed.isEmpty());
    out.insert("targets_missed", QJsonArray::fromStringList(missed));
    const QByteArray json = QJsonDocument(out).toJson(QJsonDocument::Indented);
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    if (!o.report.isEmpty()) {
        QFile f(o.report);
        if (f.open(QIODevice::WriteOnly)) f.write(json);
    }
    if (!alive || !cleanExit) return 1;
    for (const QString& m : missed)
        std::fprintf(stderr, "[soak] target missed: %s\n", qPrintable(m));
    return missed.isEmpty() ? 0 : kExitTargetsMissed;
}

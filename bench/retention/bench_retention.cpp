// Processor time of a housekeeping sweep over 100,000 pictures (60,000 person pictures in
// four camera folders, 35,000 saved frames, 5,000 upload samples) on the real disk:
// - age: the first sweep with maxDays due for about 14% of them (names only, then deletes);
// - size: the first sweep with maxGB due for about 10% (every picture's size looked at);
// - idle rescan: a scan that finds nothing due (what the ten-minute rescan costs);
// - steady check: a sweep after a scan when nothing is due (what every 10 s costs).
// Baseline, measured in the same run: listing the six folders' names with QDir.
// Several runs, medians.
//
// Before that, one million empty pictures (one a second, 11.6 days) on a tmpfs (when it can
// be mounted, else in the temporary folder), one sweep each: a full scan that finds nothing
// due (names only), the same with every size looked at, and an age sweep that deletes 5% of
// them (more than one scan keeps, so it scans again). For each: wall and processor time, and
// the peak of the heap (operator new) and of the resident size above what they were before.
// Prints one JSON object.
#include "HeapCount.h"
#include "SmallVolume.h"
#include "retention/TPictureName.h"
#include "retention/TPictureSweep.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPictures = 100000;
constexpr int kRuns = 5;
constexpr int kPictureBytes = 100;
constexpr long long kStepSeconds = 10; // one picture every 10 s: 11.6 days of pictures
constexpr int kMillion = 1000000;

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string nameAt(int i, std::time_t now, long long step, std::string& folder) {
    const std::time_t t = now - std::time_t(i) * step;
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof(text), "%Y%m%d_%H%M%S", &local);
    const int slot = i % 20;
    if (slot < 12) {
        folder = "camera" + std::to_string(1 + slot % 4);
        return std::string(text) + "_" + std::to_string(100 + slot) + "_s0.75.jpg";
    }
    folder = slot < 19 ? "picture" : "SaveImg";
    return std::string(text) + ".jpg";
}

void makeFolders(const QString& dir) {
    for (const char* sub : {"camera1", "camera2", "camera3", "camera4", "picture", "SaveImg"})
        QDir().mkpath(dir + "/" + sub);
}

// Creates the pictures that are missing (all at first, the deleted ones after a run).
void fillPictures(const std::string& dir, std::time_t now, int count, long long step, int bytes) {
    const std::vector<char> content(size_t(bytes), 'p');
    for (int i = 0; i < count; ++i) {
        std::string folder;
        const std::string name = nameAt(i, now, step, folder);
        const std::string file = dir + "/" + folder + "/" + name;
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) continue;
        if (bytes > 0 && write(fd, content.data(), content.size()) != bytes) std::perror("write");
        close(fd);
    }
}

double measure(const std::function<void()>& work) {
    const double start = cpuSeconds();
    work();
    return cpuSeconds() - start;
}

// A field of /proc/self/status, in KiB.
long long statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::stoll(line.substr(field.size() + 1));
    return -1;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Wall and processor time of work, and the peaks of heap and resident size it adds.
void putCost(QJsonObject& out, const QString& name, const std::function<void()>& work) {
    std::ofstream("/proc/self/clear_refs") << "5"; // the resident peak starts again here
    const long long rss = statusKiB("VmRSS");
    zkvbench::resetHeapPeak();
    const long long heap = zkvbench::heapInUse();
    const auto start = std::chrono::steady_clock::now();
    out.insert(name + "_cpu_s", measure(work));
    out.insert(name + "_s", secondsSince(start));
    out.insert(name + "_peak_heap_bytes", double(zkvbench::heapPeak() - heap));
    out.insert(name + "_peak_rss_growth_kib", double(statusKiB("VmHWM") - rss));
}

QJsonObject millionNames() {
    QTemporaryDir tmp(QDir::tempPath() + "/bench_retention_million-XXXXXX");
    zkvtest::TSmallVolume volume(tmp.path(), "size=64m,nr_inodes=1100000,mode=0700");
    makeFolders(tmp.path());
    const std::string dir = tmp.path().toStdString();
    const std::time_t now = std::time(nullptr);
    const auto start = std::chrono::steady_clock::now();
    fillPictures(dir, now, kMillion, 1, 0);
    QJsonObject out{
        {"retention_million_names", kMillion},
        {"retention_million_on_tmpfs", volume.mounted()},
        {"retention_million_fill_s", secondsSince(start)},
        {"retention_scan_bound_bytes", double(TPictureSweep::kKeptPerScan * sizeof(TPictureEntry))},
    };
    TRetentionPara nothingDue;
    nothingDue.minFreePercent = 0;
    nothingDue.maxDays = 36500;
    TRetentionPara sized = nothingDue;
    sized.maxGB = TRetentionPara::kMaxGB;
    TRetentionPara ageDue = nothingDue;
    ageDue.maxDays = 11;
    putCost(out, "retention_million_scan", [&] { TPictureSweep(dir).sweep(nothingDue, now, 0); });
    putCost(out, "retention_million_sized_scan", [&] { TPictureSweep(dir).sweep(sized, now, 0); });
    int deleted = 0;
    putCost(out, "retention_million_age_sweep",
            [&] { deleted = TPictureSweep(dir).sweep(ageDue, now, 0).deleted; });
    out.insert("retention_million_age_sweep_deleted", deleted);
    return out;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // First, while the process is small: its resident peak is part of what it shows.
    QJsonObject out = millionNames();

    QTemporaryDir tmp(QDir::tempPath() + "/bench_retention-XXXXXX");
    const std::string dir = tmp.path().toStdString();
    makeFolders(tmp.path());
    const std::time_t now = std::time(nullptr);
    const auto refill = [&] { fillPictures(dir, now, kPictures, kStepSeconds, kPictureBytes); };
    refill();

    TRetentionPara age;
    age.minFreePercent = 0;
    age.maxDays = 10;
    TRetentionPara size = age;
    size.maxDays = 0;
    size.maxGB = 0.9 * kPictures * kPictureBytes / (1024.0 * 1024 * 1024);
    TRetentionPara nothingDue = age;
    nothingDue.maxDays = 365;

    std::vector<double> ageCpu, sizeCpu, rescanCpu, steadyCpu, listCpu;
    int ageDeleted = 0, sizeDeleted = 0;
    for (int run = 0; run < kRuns; ++run) {
        listCpu.push_back(measure([&] {
            for (const char* sub : {"camera1", "camera2", "camera3", "camera4", "picture", "SaveImg"})
                QDir(tmp.path() + "/" + sub).entryList(QDir::Files);
        }));
        ageCpu.push_back(measure([&] { ageDeleted = TPictureSweep(dir).sweep(age, now, 0).deleted; }));
        refill();
        sizeCpu.push_back(measure([&] { sizeDeleted = TPictureSweep(dir).sweep(size, now, 0).deleted; }));
        refill();
        TPictureSweep sweep(dir);
        rescanCpu.push_back(measure([&] { sweep.sweep(nothingDue, now, 0); }));
        steadyCpu.push_back(measure([&] { sweep.sweep(nothingDue, now, 0); }));
    }

    const double baseline = median(listCpu);
    out.insert("retention_pictures", kPictures);
    out.insert("retention_age_sweep_cpu_s", median(ageCpu));
    out.insert("retention_age_sweep_deleted", ageDeleted);
    out.insert("retention_size_sweep_cpu_s", median(sizeCpu));
    out.insert("retention_size_sweep_deleted", sizeDeleted);
    out.insert("retention_idle_rescan_cpu_s", median(rescanCpu));
    out.insert("retention_steady_check_cpu_s", median(steadyCpu));
    out.insert("retention_baseline_qdir_list_cpu_s", baseline);
    out.insert("retention_age_sweep_vs_list", median(ageCpu) / baseline);
    out.insert("retention_idle_rescan_vs_list", median(rescanCpu) / baseline);
    out.insert("retention_runs", kRuns);
    std::printf("%s\n", QJsonDocument(out).toJson().constData());
    return 0;
}

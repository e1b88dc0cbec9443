// Processor time of a housekeeping sweep over 100,000 pictures (60,000 person pictures in
// four camera folders, 35,000 saved frames, 5,000 upload samples) on the real disk:
// - age: the first sweep with maxDays due for about 14% of them (names only, then deletes);
// - size: the first sweep with maxGB due for about 10% (every picture's size looked at);
// - idle rescan: a scan that finds nothing due (what the ten-minute rescan costs);
// - steady check: a sweep after a scan when nothing is due (what every 10 s costs).
// Baseline, measured in the same run: listing the six folders' names with QDir.
// Several runs, medians; prints one JSON object.
#include "retention/TPictureName.h"
#include "retention/TPictureSweep.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPictures = 100000;
constexpr int kRuns = 5;
constexpr int kPictureBytes = 100;
constexpr long long kStepSeconds = 10; // one picture every 10 s: 11.6 days of pictures

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string nameAt(int i, std::time_t now, std::string& folder) {
    const std::time_t t = now - std::time_t(i) * kStepSeconds;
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

// Creates the pictures that are missing (all at first, the deleted ones after a run).
void fillPictures(const std::string& dir, std::time_t now) {
    const std::vector<char> bytes(kPictureBytes, 'p');
    for (int i = 0; i < kPictures; ++i) {
        std::string folder;
        const std::string name = nameAt(i, now, folder);
        const std::string file = dir + "/" + folder + "/" + name;
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) continue;
        if (write(fd, bytes.data(), bytes.size()) != kPictureBytes) std::perror("write");
        close(fd);
    }
}

double measure(const std::function<void()>& work) {
    const double start = cpuSeconds();
    work();
    return cpuSeconds() - start;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp(QDir::tempPath() + "/bench_retention-XXXXXX");
    const std::string dir = tmp.path().toStdString();
    for (const char* sub : {"camera1", "camera2", "camera3", "camera4", "picture", "SaveImg"})
        QDir().mkpath(tmp.path() + "/" + sub);
    const std::time_t now = std::time(nullptr);
    fillPictures(dir, now);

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
        fillPictures(dir, now);
        sizeCpu.push_back(measure([&] { sizeDeleted = TPictureSweep(dir).sweep(size, now, 0).deleted; }));
        fillPictures(dir, now);
        TPictureSweep sweep(dir);
        rescanCpu.push_back(measure([&] { sweep.sweep(nothingDue, now, 0); }));
        steadyCpu.push_back(measure([&] { sweep.sweep(nothingDue, now, 0); }));
    }

    const double baseline = median(listCpu);
    QJsonObject out{
        {"retention_pictures", kPictures},
        {"retention_age_sweep_cpu_s", median(ageCpu)},
        {"retention_age_sweep_deleted", ageDeleted},
        {"retention_size_sweep_cpu_s", median(sizeCpu)},
        {"retention_size_sweep_deleted", sizeDeleted},
        {"retention_idle_rescan_cpu_s", median(rescanCpu)},
        {"retention_steady_check_cpu_s", median(steadyCpu)},
        {"retention_baseline_qdir_list_cpu_s", baseline},
        {"retention_age_sweep_vs_list", median(ageCpu) / baseline},
        {"retention_idle_rescan_vs_list", median(rescanCpu) / baseline},
        {"retention_runs", kRuns},
    };
    std::printf("%s\n", QJsonDocument(out).toJson().constData());
    return 0;
}

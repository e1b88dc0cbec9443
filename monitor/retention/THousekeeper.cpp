#include "retention/THousekeeper.h"

#include "config/TMonitorConfig.h"
#include "retention/TPictureSweep.h"

#include <zkvFunctions.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

// Writers that find the volume full ask on every picture; one sweep in this time answers
// them all.
constexpr int kMinGapMs = 250;

// How fast the pictures come: the fastest of the recent intervals between sweeps, fading.
class TWritePace {
public:
    void add(long long bytes, qint64 ms) {
        mRate = std::max(double(bytes) * 1000.0 / double(std::max<qint64>(ms, 1)), mRate * 0.75);
    }
    // Room to keep above the limit for what is written while a sweep is woken and done: a
    // second's worth, at least 1% and at most 10% of the volume.
    long long margin(long long volume) const {
        return std::clamp((long long)(mRate * kReactSeconds), volume / 100, volume / 10);
    }

private:
    static constexpr double kReactSeconds = 1.0;
    double mRate = 0; // bytes per second
};

// What the writers may write before the next sweep is due: until the free room could come
// within margin of the limit. Short of room with nothing it can delete, only the timer and the
// writers' failures wake it, not every picture.
long long writeAllowance(const TSweepReport& report, long long margin) {
    const bool watch = report.minFreeBytes > 0 && !report.freeShort && report.failed == 0;
    return watch ? report.freeBytes - report.minFreeBytes - margin : LLONG_MAX;
}

std::string megabytes(long long bytes) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f MB", double(bytes) / (1024.0 * 1024.0));
    return text;
}

void logSweep(const TSweepReport& report) {
    if (report.deleted > 0)
        zkv::APPshowMessage("housekeeping: deleted " + std::to_string(report.deleted) + " pictures (" +
                                megabytes(report.deletedBytes) + "), oldest kept " +
                                (report.picturesLeft ? pictureTimeText(report.oldestKept) : "none"),
                            zkv::LK_NOTICE);
    if (report.failed > 0)
        zkv::APPshowMessage("housekeeping: could not delete " + std::to_string(report.failed) +
                                " pictures, last " + report.failure,
                            zkv::LK_FAILURE);
}

} // namespace

THousekeeper::~THousekeeper() {
    stopWork();
}

void THousekeeper::startWork(const std::string& monitorDir) {
    if (isRunning()) return;
    mMonitorDir = monitorDir;
    mWrittenBytes = 0;
    mWriteAllowance = LLONG_MAX;
    mIsRun = true;
    start(QThread::LowPriority);
}

void THousekeeper::stopWork() {
    mIsRun = false;
    mWake.release();
    wait();
}

void THousekeeper::notePictureWritten(long long bytes) {
    if ((mWrittenBytes += bytes) > mWriteAllowance) requestSweep();
}

void THousekeeper::requestSweep() {
    if (mWake.available() == 0) mWake.release();
}

void THousekeeper::run() {
    zkv::APPshowMessage("housekeeping of the pictures in " + mMonitorDir + " started", zkv::LK_NOTICE);
    TPictureSweep sweep(mMonitorDir);
    TWritePace pace;
    long long volume = 0;
    bool reportedFull = false;
    QElapsedTimer sinceSweep;
    while (mIsRun) {
        const TRetentionPara limits = monitorConfig.globalPara().retention;
        const long long written = mWrittenBytes.exchange(0);
        if (sinceSweep.isValid()) pace.add(written, sinceSweep.elapsed());
        const TSweepReport report = sweep.sweep(limits, std::time(nullptr), written, pace.margin(volume));
        sinceSweep.start();
        volume = report.volumeBytes;
        mWriteAllowance = writeAllowance(report, pace.margin(volume));
        logSweep(report);
        const bool full = report.freeShort && !report.picturesLeft;
        if (full && !reportedFull)
            zkv::APPshowMessage("housekeeping: less than " + std::to_string(limits.minFreePercent) +
                                    "% of the data volume is free with no pictures left",
                                zkv::LK_FAILURE);
        reportedFull = full;
        ++mSweepsDone;
        mWake.tryAcquire(1, kCheckEveryMs);
        while (mIsRun && sinceSweep.elapsed() < kMinGapMs)
            msleep(20);
        mWake.tryAcquire(mWake.available());
    }
}

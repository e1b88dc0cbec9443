#include "retention/THousekeeper.h"

#include "config/TMonitorConfig.h"
#include "retention/TPictureSweep.h"

#include <zkvFunctions.h>

#include <QElapsedTimer>

#include <cstdio>
#include <ctime>

namespace {

// Writers that find the volume full ask on every picture; one sweep a second answers them all.
constexpr int kMinGapMs = 1000;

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
    mIsRun = true;
    start(QThread::LowPriority);
}

void THousekeeper::stopWork() {
    mIsRun = false;
    mWake.release();
    wait();
}

void THousekeeper::requestSweep() {
    if (mWake.available() == 0) mWake.release();
}

void THousekeeper::run() {
    zkv::APPshowMessage("housekeeping of the pictures in " + mMonitorDir + " started", zkv::LK_NOTICE);
    TPictureSweep sweep(mMonitorDir);
    bool reportedFull = false;
    QElapsedTimer sinceSweep;
    while (mIsRun) {
        const TRetentionPara limits = monitorConfig.globalPara().retention;
        const TSweepReport report = sweep.sweep(limits, std::time(nullptr), mWrittenBytes.exchange(0));
        logSweep(report);
        const bool full = report.freeShort && !report.picturesLeft;
        if (full && !reportedFull)
            zkv::APPshowMessage("housekeeping: less than " + std::to_string(limits.minFreePercent) +
                                    "% of the data volume is free with no pictures left; other files fill it",
                                zkv::LK_FAILURE);
        reportedFull = full;
        sinceSweep.start();
        mWake.tryAcquire(1, kCheckEveryMs);
        while (mIsRun && sinceSweep.elapsed() < kMinGapMs)
            msleep(50);
        mWake.tryAcquire(mWake.available());
    }
}

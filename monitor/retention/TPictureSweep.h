#pragma once

#include "config/TRetentionPara.h"
#include "retention/TPictureName.h"

#include <chrono>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

// What one sweep did and what it left.
struct TSweepReport {
    int deleted = 0;
    long long deletedBytes = 0;
    int failed = 0; // pictures that could not be deleted
    std::string failure;
    bool picturesLeft = false;
    long long oldestKept = 0; // stamp time of the oldest picture left, when there is one
    bool freeShort = false;   // less free room on the volume than the limit, after the sweep
};

// Deletes the monitor's oldest pictures (camera1..4, picture/, SaveImg/) while a retention
// limit is exceeded, and nothing else. It keeps the oldest part of its last folder scan, so
// most sweeps neither list the folders nor look at the newer pictures: it scans again when
// that part is used up, when a size limit needs sizes not yet known, and every ten minutes
// to see what others changed.
class TPictureSweep {
public:
    explicit TPictureSweep(const std::string& monitorDir);

    // writtenBytes: bytes of pictures written since the previous sweep.
    TSweepReport sweep(const TRetentionPara& limits, std::time_t now, long long writtenBytes);

private:
    struct TFile {
        TPictureStamp stamp;
        int folder = 0;
        std::string name;
    };
    struct TVolume {
        bool known = false;
        long long total = 0;
        long long free = 0;
    };

    TVolume volume() const;
    void scan(bool withSizes);
    bool refill(bool withSizes, bool& scanned);
    void removeOldest(TSweepReport& report, long long& freed);

    std::string mMonitorDir;
    std::vector<std::string> mFolders;
    std::vector<TPictureKind> mKinds;
    std::deque<TFile> mOldest; // oldest first
    bool mMore = false;        // the last scan found more pictures than mOldest holds
    bool mScanned = false;
    bool mSizesKnown = false;
    long long mTotalBytes = 0;
    std::chrono::steady_clock::time_point mLastScan;
};

#pragma once

#include "config/TRetentionPara.h"
#include "retention/TMonitorVolume.h"
#include "retention/TOldestPictures.h"
#include "retention/TPictureDirs.h"
#include "retention/TStateNotice.h"

#include <chrono>
#include <ctime>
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
    // The volume after the sweep (0 when unknown) and the free room the limit asks for.
    long long volumeBytes = 0;
    long long freeBytes = 0;
    long long minFreeBytes = 0;
};

// Deletes the monitor's oldest pictures (camera1..4, picture/, SaveImg/) and event clips
// (camera1..4/clips/) while a retention
// limit is exceeded, and nothing else. It keeps the oldest part of its last folder scan, so
// most sweeps neither list the folders nor look at the newer pictures: it scans again when
// that part is used up and more must go, when a limit needs sizes not yet known, and every
// ten minutes to see what others changed.
//
// Memory: a scan keeps at most keptPerScan pictures of sizeof(TPictureEntry) bytes, 20,000 *
// 72 bytes = 1.4 MiB by default, plus one folder listing's buffer, whatever the number of
// files in the folders.
//
// Neither a wrong clock nor other programs decide alone: limits by age wait while the clock
// is before 2020 or behind the newest picture, and the free-room limit deletes pictures only
// while the monitor's own files (pictures and log) are what keeps the volume short of it.
//
// Part files of clips and the ones set aside as broken go by age alone, with each scan: one
// being written is never older than the longest clip.
class TPictureSweep {
public:
    static constexpr size_t kKeptPerScan = 20000;

    explicit TPictureSweep(const std::string& monitorDir, size_t keptPerScan = kKeptPerScan);

    // writtenBytes: bytes of pictures written since the previous sweep. reserve: bytes the
    // writers may add before the next sweep can act: the free-room limit acts when they could
    // cross it, and then frees twice that (at least 1% of the volume) beyond it.
    TSweepReport sweep(const TRetentionPara& limits, std::time_t now, long long writtenBytes,
                       long long reserve = 0);

private:
    void scan(bool withSizes);
    bool refill(bool withSizes, bool& scanned);
    void removeOldest(TSweepReport& report, long long& freed);
    void removeAgedLeftovers(long long cutoff, TSweepReport& report);
    void noteLinkedName(const std::string& link);
    long long ageCutoff(const TRetentionPara& limits, std::time_t now);
    long long roomToFree(const TVolume& volume, int minFreePercent, long long reserve);

    TPictureDirs mDirs;
    size_t mKeptPerScan;
    std::vector<TPictureEntry> mOldest; // newest first: back() is the oldest
    bool mMore = false;                 // the last scan found more pictures than it kept
    bool mScanned = false;
    bool mSizesKnown = false;
    int mDeletedSinceScan = 0;
    long long mTotalBytes = 0; // the pictures' sizes, for maxGB
    long long mDiskBytes = 0;  // the room they take on the volume
    long long mNewest = 0;     // stamp time of the newest picture of the last scan
    std::chrono::steady_clock::time_point mLastScan;
    TStateNotice mClockWrong;
    TStateNotice mOthersFill;
    TStateNotice mLinkedNames; // links named like pictures
};

#include "retention/TPictureSweep.h"

#include "retention/TFolderListing.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr auto kRescanEvery = std::chrono::minutes(10);
constexpr long long kGiB = 1024LL * 1024 * 1024;
constexpr long long kSecondsPerDay = 86400;
// 2020-01-01 00:00 as a stamp time: a clock before it has not been set.
constexpr long long kClockSet = 20200101000000000LL;
// Names are local time: after a daylight-saving change the newest names are up to an hour
// ahead of the clock, which is no reason to stop.
constexpr std::time_t kClockSlack = 90 * 60;

long long minFreeBytes(const TVolume& volume, int minFreePercent) {
    return minFreePercent > 0 ? volume.total / 100 * minFreePercent : 0;
}

long long diskBytes(const struct stat& st) {
    return (long long)st.st_blocks * 512;
}

} // namespace

TPictureSweep::TPictureSweep(const std::string& monitorDir, size_t keptPerScan)
    : mDirs(monitorDir), mKeptPerScan(keptPerScan) {}

// The names decide, so a picture is looked at (fstatat) only when sizes count or the file
// system does not tell the entry's type.
void TPictureSweep::scan(bool withSizes) {
    std::vector<TPictureEntry>().swap(mOldest); // its room too: one part at a time
    TOldestPictures oldest(mKeptPerScan);
    long long total = 0, disk = 0, newest = 0;
    std::string link;
    for (unsigned f = 0; f < mDirs.count(); ++f) {
        const int dir = mDirs.open(f);
        listFolder(dir, [&](const dirent& entry) {
            TPictureStamp stamp;
            if (!parsePictureName(entry.d_name, mDirs.kind(f), stamp)) return;
            struct stat st {};
            const bool look = withSizes || entry.d_type == DT_UNKNOWN;
            if (look && fstatat(dir, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
            const bool regular = look ? S_ISREG(st.st_mode) : entry.d_type == DT_REG;
            if (!regular) {
                if (entry.d_type == DT_LNK || S_ISLNK(st.st_mode)) link = mDirs.path(f) + "/" + entry.d_name;
                return;
            }
            total += st.st_size;
            disk += diskBytes(st);
            newest = std::max(newest, stamp.time);
            oldest.offer(stamp, f, entry.d_name);
        });
    }
    noteLinkedName(link);
    mMore = oldest.overflowed();
    mOldest = oldest.take();
    mScanned = true;
    mSizesKnown = withSizes;
    mTotalBytes = total;
    mDiskBytes = disk;
    mNewest = newest;
    mDeletedSinceScan = 0;
    mLastScan = std::chrono::steady_clock::now();
}

// Said once, until a scan finds no such link.
void TPictureSweep::noteLinkedName(const std::string& link) {
    mLinkedNames.update(
        !link.empty(), [&] { return "housekeeping: " + link + " is a link; such names are left alone"; }, "");
}

// Scans again when the kept part is used up: once a sweep, and again only while the last
// scan left pictures out and its part could be deleted.
bool TPictureSweep::refill(bool withSizes, bool& scanned) {
    if (!mOldest.empty()) return true;
    if (scanned && !(mMore && mDeletedSinceScan > 0)) return false;
    scan(withSizes);
    scanned = true;
    return !mOldest.empty();
}

void TPictureSweep::removeOldest(TSweepReport& report, long long& freed) {
    const TPictureEntry file = mOldest.back();
    mOldest.pop_back();
    const int dir = mDirs.open(file.folder);
    struct stat st {};
    // Gone meanwhile, or the folder or the name is a link by now: left alone.
    if (dir < 0 || fstatat(dir, file.name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISLNK(st.st_mode)) noteLinkedName(mDirs.path(file.folder) + "/" + file.name);
    if (!S_ISREG(st.st_mode)) return;
    if (unlinkat(dir, file.name, 0) != 0) {
        ++report.failed;
        report.failure = mDirs.path(file.folder) + "/" + file.name + ": " + std::strerror(errno);
        return;
    }
    ++report.deleted;
    ++mDeletedSinceScan;
    report.deletedBytes += st.st_size;
    freed += diskBytes(st);
    mTotalBytes -= st.st_size;
    mDiskBytes -= diskBytes(st);
}

// Lists each clip folder once more, deleting leftovers by name as it goes: no scan keeps them.
void TPictureSweep::removeAgedLeftovers(long long cutoff, TSweepReport& report) {
    for (unsigned f = 0; f < mDirs.count(); ++f) {
        if (mDirs.kind(f) != PK_CLIP) continue;
        const int dir = mDirs.open(f);
        listFolder(dir, [&](const dirent& entry) {
            TPictureStamp stamp;
            if (parseClipLeftover(entry.d_name, stamp) == CL_NONE || stamp.time >= cutoff) return;
            struct stat st {};
            if (fstatat(dir, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
            if (S_ISLNK(st.st_mode)) noteLinkedName(mDirs.path(f) + "/" + entry.d_name);
            if (!S_ISREG(st.st_mode)) return;
            if (unlinkat(dir, entry.d_name, 0) != 0) {
                ++report.failed;
                report.failure = mDirs.path(f) + "/" + entry.d_name + ": " + std::strerror(errno);
                return;
            }
            ++report.deleted;
            report.deletedBytes += st.st_size;
        });
    }
}

// The stamp time before which pictures are too old; 0 when none are, or the clock cannot
// tell.
long long TPictureSweep::ageCutoff(const TRetentionPara& limits, std::time_t now) {
    if (limits.maxDays <= 0) return 0;
    const long long clock = pictureTime(now);
    const bool unset = clock < kClockSet;
    const bool behind = mNewest > pictureTime(now + kClockSlack);
    mClockWrong.update(
        unset || behind,
        [&] {
            return "housekeeping: the clock says " + pictureTimeText(clock) +
                   (unset ? ", before 2020"
                          : ", before the newest picture (" + pictureTimeText(mNewest) + ")") +
                   "; no picture is deleted for its age until the clock is right";
        },
        "housekeeping: the clock is right again; pictures are deleted for their age again");
    return mClockWrong.holds() ? 0 : pictureTime(now - limits.maxDays * kSecondsPerDay);
}

// What must be freed for the free-room limit, when the writers could cross it before the next
// sweep: nothing while other programs' files alone keep the volume short of it, since
// deleting every picture would not help.
long long TPictureSweep::roomToFree(const TVolume& volume, int minFreePercent, long long reserve) {
    const long long minFree = minFreeBytes(volume, minFreePercent);
    // 0 switches the limit off: no picture goes for room, however full the volume.
    const bool short_ = minFree > 0 && volume.known && volume.free - reserve < minFree;
    const long long logs = short_ ? logBytes(mDirs.root()) : 0;
    const long long others = volume.total - volume.free - mDiskBytes - logs;
    mOthersFill.update(
        short_ && volume.total - others < minFree,
        [&] {
            return "housekeeping: other files fill the volume: they alone leave less than " +
                   std::to_string(minFreePercent) +
                   "% of it free; no picture is deleted for room until that changes";
        },
        "housekeeping: other files no longer fill the volume; pictures are deleted for room again");
    if (!short_ || mOthersFill.holds()) return 0;
    // Once acting, a little more than needed goes, so the writers do not make it act again
    // at once; never more than deleting every picture gives.
    const long long room = volume.free + mDiskBytes;
    const long long spare = std::clamp(room - minFree, 0LL, std::max(volume.total / 100, 2 * reserve));
    return minFree + spare - volume.free;
}

TSweepReport TPictureSweep::sweep(const TRetentionPara& limits, std::time_t now, long long writtenBytes,
                                  long long reserve) {
    TSweepReport report;
    mTotalBytes += writtenBytes;
    mDiskBytes += writtenBytes;
    const TVolume before = volumeOf(mDirs.root());
    const long long minFree = minFreeBytes(before, limits.minFreePercent);
    const long long cap = limits.maxGB > 0 ? (long long)(limits.maxGB * double(kGiB)) : 0;

    const bool freeOver = minFree > 0 && before.known && before.free - reserve < minFree;
    const bool withSizes = cap > 0 || freeOver;
    const bool scanDue = !mScanned || (withSizes && !mSizesKnown) ||
                         std::chrono::steady_clock::now() - mLastScan > kRescanEvery;
    bool scanned = false;
    if (scanDue && (freeOver || cap > 0 || limits.maxDays > 0)) {
        scan(withSizes);
        scanned = true;
    }

    const long long cutoff = ageCutoff(limits, now);
    const long long toFree = roomToFree(before, limits.minFreePercent, reserve);
    // A size limit too leaves 1% of the cap spare.
    const bool sizeOver = cap > 0 && mTotalBytes > cap;
    long long freed = 0;
    for (;;) {
        const bool needRoom = freed < toFree || (sizeOver && mTotalBytes > cap - cap / 100);
        if (!needRoom && cutoff == 0) break;
        if (!refill(withSizes, scanned)) break;
        if (!needRoom && mOldest.back().stamp.time >= cutoff) break;
        removeOldest(report, freed);
    }

    if (scanned && cutoff > 0) removeAgedLeftovers(cutoff, report);
    if (mOldest.empty() && mMore) scan(withSizes);
    report.picturesLeft = !mOldest.empty();
    if (report.picturesLeft) report.oldestKept = mOldest.back().stamp.time;
    const TVolume after = volumeOf(mDirs.root());
    report.freeShort = freeOver && after.known && after.free < minFree;
    report.volumeBytes = after.total;
    report.freeBytes = after.free;
    report.minFreeBytes = minFree;
    mDirs.close();
    return report;
}

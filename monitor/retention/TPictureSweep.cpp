#include "retention/TPictureSweep.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {
constexpr size_t kKeptOldest = 20000;
constexpr auto kRescanEvery = std::chrono::minutes(10);
constexpr long long kGiB = 1024LL * 1024 * 1024;
constexpr long long kSecondsPerDay = 86400;
} // namespace

TPictureSweep::TPictureSweep(const std::string& monitorDir) : mMonitorDir(monitorDir) {
    for (int n = 1; n <= 4; ++n) {
        mFolders.push_back(monitorDir + "/camera" + std::to_string(n));
        mKinds.push_back(PK_PERSON);
    }
    mFolders.push_back(monitorDir + "/picture");
    mKinds.push_back(PK_FRAME);
    mFolders.push_back(monitorDir + "/SaveImg");
    mKinds.push_back(PK_SAMPLE);
}

TPictureSweep::TVolume TPictureSweep::volume() const {
    struct statvfs st {};
    if (statvfs(mMonitorDir.c_str(), &st) != 0 || st.f_blocks == 0) return {};
    return {true, (long long)st.f_blocks * (long long)st.f_frsize,
            (long long)st.f_bavail * (long long)st.f_frsize};
}

// Listed with dirent: the names decide, so a picture is looked at (fstatat) only when sizes
// count or the file system does not tell the entry's type.
void TPictureSweep::scan(bool withSizes) {
    std::vector<TFile> files;
    long long total = 0;
    for (size_t f = 0; f < mFolders.size(); ++f) {
        DIR* dir = opendir(mFolders[f].c_str());
        if (!dir) continue;
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
            TPictureStamp stamp;
            if (!parsePictureName(entry->d_name, mKinds[f], stamp)) continue;
            if (withSizes || entry->d_type == DT_UNKNOWN) {
                struct stat st {};
                if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
                    continue;
                total += st.st_size;
            }
            files.push_back({stamp, int(f), entry->d_name});
        }
        closedir(dir);
    }
    const auto older = [](const TFile& a, const TFile& b) { return a.stamp < b.stamp; };
    mMore = files.size() > kKeptOldest;
    if (mMore) {
        std::nth_element(files.begin(), files.begin() + kKeptOldest, files.end(), older);
        files.resize(kKeptOldest);
    }
    std::sort(files.begin(), files.end(), older);
    mOldest.assign(std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
    mScanned = true;
    mSizesKnown = withSizes;
    mTotalBytes = total;
    mLastScan = std::chrono::steady_clock::now();
}

// Scans again when the kept part is used up and a scan may find more; at most once a sweep.
bool TPictureSweep::refill(bool withSizes, bool& scanned) {
    if (!mOldest.empty()) return true;
    if (scanned) return false;
    scan(withSizes);
    scanned = true;
    return !mOldest.empty();
}

void TPictureSweep::removeOldest(TSweepReport& report, long long& freed) {
    const TFile file = std::move(mOldest.front());
    mOldest.pop_front();
    const std::string path = mFolders[size_t(file.folder)] + "/" + file.name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return; // gone meanwhile
    if (unlink(path.c_str()) != 0) {
        ++report.failed;
        report.failure = path + ": " + std::strerror(errno);
        return;
    }
    ++report.deleted;
    report.deletedBytes += st.st_size;
    freed += (long long)st.st_blocks * 512;
    if (mSizesKnown) mTotalBytes -= st.st_size;
}

TSweepReport TPictureSweep::sweep(const TRetentionPara& limits, std::time_t now, long long writtenBytes) {
    TSweepReport report;
    mTotalBytes += writtenBytes;
    const TVolume before = volume();
    const long long minFree = limits.minFreePercent > 0 ? before.total / 100 * limits.minFreePercent : 0;
    const long long cap = limits.maxGB > 0 ? (long long)(limits.maxGB * double(kGiB)) : 0;
    const long long cutoff = limits.maxDays > 0 ? pictureTime(now - limits.maxDays * kSecondsPerDay) : 0;
    const bool withSizes = cap > 0;

    const bool freeOver = before.known && before.free < minFree;
    const bool scanDue = !mScanned || (withSizes && !mSizesKnown) ||
                         std::chrono::steady_clock::now() - mLastScan > kRescanEvery;
    bool scanned = false;
    if (scanDue && (freeOver || cap > 0 || cutoff > 0)) {
        scan(withSizes);
        scanned = true;
    }

    // Once acting, a little more than needed (1% of the volume or of the cap) goes, so the
    // next pictures do not make it act again within seconds.
    const long long toFree = freeOver ? minFree + before.total / 100 - before.free : 0;
    const bool sizeOver = cap > 0 && mTotalBytes > cap;
    long long freed = 0;
    for (;;) {
        const bool needRoom = freed < toFree || (sizeOver && mTotalBytes > cap - cap / 100);
        if (!needRoom && cutoff == 0) break;
        if (!refill(withSizes, scanned)) break;
        if (!needRoom && mOldest.front().stamp.time >= cutoff) break;
        removeOldest(report, freed);
    }

    if (mOldest.empty() && mMore) scan(withSizes);
    report.picturesLeft = !mOldest.empty();
    if (report.picturesLeft) report.oldestKept = mOldest.front().stamp.time;
    const TVolume after = volume();
    report.freeShort = freeOver && after.known && after.free < minFree;
    return report;
}

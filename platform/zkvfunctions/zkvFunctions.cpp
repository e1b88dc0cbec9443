/*
 * Helpers for file lists, paths, time stamps, number text and camera frames; none keeps state
 * between calls. Failures come back as an empty string, zero or false. The frame conversion takes
 * the most steps: ZKVImage2Mat() asks layoutOf() for the matrix type and colour conversion, checks
 * the stride, then wraps the plug-in's pixels and converts them when they are not BGR yet.
 */
#include "zkvFunctions.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zkv {

namespace {
std::string lower(std::string s) {
    // The unsigned char parameter matters: tolower() is undefined for negative values, which bytes
    // above 127 would give as plain char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool endsWith(const std::string& s, const std::string& tail) {
    // The size test comes first, since the unsigned subtraction would wrap for a tail longer than
    // s.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Matrix type of a plug-in pixel layout and the conversion to BGR; -1: already BGR.
struct PixelLayout {
    int type;
    int toBgr;
};

bool layoutOf(int format, PixelLayout& layout) {
    switch (format) {
    case PF_GRAY8:
        layout = {CV_8UC1, cv::COLOR_GRAY2BGR};
        return true;
    case PF_BGRA32:
        layout = {CV_8UC4, cv::COLOR_BGRA2BGR};
        return true;
    case PF_RGB24:
        layout = {CV_8UC3, cv::COLOR_RGB2BGR};
        return true;
    case PF_BGR24:
        layout = {CV_8UC3, -1};
        return true;
    default:
        return false;
    }
}
} // namespace

// Appends to files without clearing it. Only this call's finds are sorted, and the result counts
// them alone; a folder that cannot be opened gives 0 and leaves files as it was.
int findFiles(std::string dir, std::vector<std::string>& files, int /*flag*/, std::string ext) {
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    std::vector<std::string> found;
    const std::string want = lower(ext);
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // A plain suffix test: ".bmp" matches "A.BMP", and an empty ext matches every name.
        if (!endsWith(lower(name), want)) continue;
        std::string full = dir + "/" + name;
        struct stat st;
        // stat() follows links, so a link to a regular file is listed, while folders and dangling
        // links are not.
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) found.push_back(full);
    }
    closedir(d);
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return static_cast<int>(found.size());
}

std::string getExeFileName() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return std::string();
    // readlink() adds no terminating zero, so the string is built from the length it returned.
    return std::string(buf, static_cast<size_t>(n));
}

std::string extractFilePath(std::string path) {
    size_t pos = path.find_last_of('/');
    return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string extractFileExt(std::string path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: in "/data.d/file" the dot is at 5 and the
    // slash at 7, so there is no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    return path.substr(dot);
}

std::string getFileVersion(std::string /*path*/) {
    return ZKV_VERSION_TEXT;
}

std::string getCurrentTime(int format) {
    using namespace std::chrono;
    // Seconds and milliseconds come from this one reading; two readings could fall on either side
    // of a second and give a stamp almost a second off.
    auto now = system_clock::now();
    std::time_t secs = system_clock::to_time_t(now);
    int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&secs, &local);
    char date[64];
    char out[96];
    switch (format) {
    case 1:
        std::strftime(date, sizeof(date), "%Y%m%d_%H%M%S", &local);
        std::snprintf(out, sizeof(out), "%s_%03d", date, ms);
        return out;
    case 2:
        std::strftime(date, sizeof(date), "%Y%m%d_%H%M%S", &local);
        return date;
    default:
        std::strftime(date, sizeof(date), "%Y-%m-%d %H:%M:%S", &local);
        std::snprintf(out, sizeof(out), "%s.%03d", date, ms);
        return out;
    }
}

std::string intToStr(int value) {
    return std::to_string(value);
}

// Names and numbers written for machines keep a point whatever the locale says; printf would
// write "0,87" under a decimal-comma locale.
std::string doubleToStr(double value, int decimals) {
    // At most a sign, 309 digits, a point and 64 decimals, 375 characters, so the clamp on
    // decimals keeps the text within the buffer.
    char buf[400]; // the longest fixed form of a double with the decimals asked for below
    const auto [end, error] = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed,
                                            std::min(std::max(0, decimals), 64));
    return error == std::errc() ? std::string(buf, end) : std::string();
}

bool ZKVImage2Mat(TZKVImage* image, cv::Mat& mat) {
    PixelLayout layout;
    if (!image || !image->data || image->width <= 0 || image->height <= 0 ||
        !layoutOf(image->format, layout)) {
        // Emptied on failure, so a caller that reuses mat does not take the previous frame for a
        // new one.
        mat.release();
        return false;
    }
    // OpenCV would throw through the plug-in call on a stride it cannot use.
    const long long rowBytes = static_cast<long long>(image->width) * CV_ELEM_SIZE(layout.type);
    // A BGR24 row 640 pixels wide needs 1920 bytes: a stride of 2048 passes and its padding is
    // skipped, 1900 is refused. A negative stride also stops here, before the cast to size_t.
    if (image->stride < rowBytes) {
        APPshowMessage("ZKVImage2Mat: stride " + std::to_string(image->stride) +
                           " is shorter than a row of " + std::to_string(rowBytes) + " bytes",
                       LK_FAILURE);
        mat.release();
        return false;
    }
    // Only a header over the record's memory: no pixels are copied here, and destroying lent frees
    // none.
    const cv::Mat lent(image->height, image->width, layout.type, const_cast<unsigned char*>(image->data),
                       static_cast<size_t>(image->stride));
    if (layout.toBgr < 0)
        mat = lent; // the caller copies before the plug-in reuses the pixels
    else
        cv::cvtColor(lent, mat, layout.toBgr);
    return true;
}

} // namespace zkv

#pragma once

#include <opencv2/core.hpp>

#include <string>

// What housekeeping hears of a write: the bytes it added, or that the volume is full.
struct TWriteNote {
    long long bytes = 0;
    bool volumeFull = false;
};
void tellHousekeeping(const TWriteNote& note);

// Writes mat as a JPEG file at path without ever replacing an existing file: when the
// name is taken, "-1", "-2", ... goes before the extension. Returns the path written, or
// an empty string with error set. Housekeeping is told at once, or, when note is given,
// left for the caller to tell.
std::string writeJpegNoOverwrite(const std::string& path, const cv::Mat& mat, std::string& error,
                                 TWriteNote* note = nullptr);

// Reports write failures once when they start and once when writing works again (a few good
// writes in a row), so a full disk does not flood the log.
class TWriteFailureLog {
public:
    explicit TWriteFailureLog(std::string what) : mWhat(std::move(what)) {}
    // writeJpegNoOverwrite, with its outcome reported here; the path written or empty.
    std::string write(const std::string& path, const cv::Mat& mat, TWriteNote* note = nullptr);
    void failed(const std::string& path, const std::string& error);
    void succeeded();

    static constexpr int kGoodWritesToRecover = 3;

private:
    std::string mWhat;
    bool mFailing = false;
    int mGoodSinceFailure = 0;
};

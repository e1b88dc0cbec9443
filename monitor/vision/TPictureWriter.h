#pragma once

#include <opencv2/core.hpp>

#include <string>

// Writes mat as a JPEG file at path without ever replacing an existing file: when the
// name is taken, "-1", "-2", ... goes before the extension. Returns the path written, or
// an empty string with error set.
std::string writeJpegNoOverwrite(const std::string& path, const cv::Mat& mat, std::string& error);

// Reports write failures once when they start and once when writing works again (a few good
// writes in a row), so a full disk does not flood the log.
class TWriteFailureLog {
public:
    explicit TWriteFailureLog(std::string what) : mWhat(std::move(what)) {}
    // writeJpegNoOverwrite, with its outcome reported here; the path written or empty.
    std::string write(const std::string& path, const cv::Mat& mat);
    void failed(const std::string& path, const std::string& error);
    void succeeded();

    static constexpr int kGoodWritesToRecover = 3;

private:
    std::string mWhat;
    bool mFailing = false;
    int mGoodSinceFailure = 0;
};

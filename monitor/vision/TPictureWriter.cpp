/*
 * Encodes a picture as JPEG in memory and writes it under the first free name, returning that name
 * or an empty string on failure. The outcome goes two ways: byte count and full volume to
 * housekeeping through a TWriteNote, failures to the log through TWriteFailureLog. A caller that
 * passes its own note has to hand it to tellHousekeeping() itself; without one,
 * writeJpegNoOverwrite() does so.
 */
#include "vision/TPictureWriter.h"

#include "retention/THousekeeper.h"

#include <zkvFunctions.h>
#include <zkvOs.h>

#include <opencv2/imgcodecs.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kMaxSuffix = 10000;

// For n = 2, "a/b.jpg" becomes "a/b-2.jpg". A dot in a folder name is no extension: "a.d/b"
// becomes "a.d/b-2".
std::string candidate(const std::string& path, int n) {
    if (n == 0) return path;
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = hasExt ? path.substr(0, dot) : path;
    return stem + "-" + std::to_string(n) + (hasExt ? path.substr(dot) : std::string());
}

// write() may take only part of the data, so each round goes on from done. A call interrupted by a
// signal is repeated; a return of 0 counts as failure, which keeps the loop from spinning.
bool writeAll(int fd, const std::vector<uchar>& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

std::string failure(int error, TWriteNote& note) {
    // A used-up quota counts as a full volume, so it leads to a sweep too.
    note.volumeFull = error == ENOSPC || error == EDQUOT;
    return std::strerror(error);
}

std::string writeFile(const std::string& path, const cv::Mat& mat, std::string& error, TWriteNote& note) {
    std::vector<uchar> jpeg;
    // Encoding comes before any file is created, so a picture that cannot be encoded leaves
    // nothing on disk.
    if (mat.empty() || !cv::imencode(".jpg", mat, jpeg)) {
        error = "cannot encode the picture";
        return std::string();
    }
    for (int n = 0; n < kMaxSuffix; ++n) {
        const std::string name = candidate(path, n);
        // O_EXCL makes the no-overwrite rule hold even between threads sharing a folder.
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(zkvos::dataFileMode()));
        // Only a name already taken moves on to the next suffix; any other error would most likely
        // repeat for each name, so it ends the attempt.
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            error = failure(errno, note);
            return std::string();
        }
        bool ok = writeAll(fd, jpeg);
        const int writeErrno = errno;
        // close() stands first so that it runs even after a failed write; the other order would
        // leak the descriptor. Its own failure fails the picture as well.
        ok = (close(fd) == 0) && ok;
        if (ok) {
            note.bytes = (long long)jpeg.size();
            return name;
        }
        error = failure(writeErrno ? writeErrno : EIO, note);
        unlink(name.c_str()); // never leave a truncated picture behind
        return std::string();
    }
    error = "no free file name";
    return std::string();
}

} // namespace

// A full volume is housekeeping's to solve, now rather than at its next check.
void tellHousekeeping(const TWriteNote& note) {
    if (note.volumeFull) housekeeper.requestSweep();
    if (note.bytes > 0) housekeeper.notePictureWritten(note.bytes);
}

std::string writeJpegNoOverwrite(const std::string& path, const cv::Mat& mat, std::string& error,
                                 TWriteNote* note) {
    TWriteNote own;
    const std::string written = writeFile(path, mat, error, note ? *note : own);
    if (!note) tellHousekeeping(own);
    return written;
}

std::string TWriteFailureLog::write(const std::string& path, const cv::Mat& mat, TWriteNote* note) {
    std::string error;
    const std::string written = writeJpegNoOverwrite(path, mat, error, note);
    if (written.empty())
        failed(path, error);
    else
        succeeded();
    return written;
}

void TWriteFailureLog::failed(const std::string& path, const std::string& error) {
    // Only the first failure of a spell is logged; later ones just restart the count of good
    // writes.
    if (!mFailing) zkv::APPshowMessage(mWhat + ": cannot write " + path + ": " + error, zkv::LK_FAILURE);
    mFailing = true;
    mGoodSinceFailure = 0;
}

// On a nearly full volume a small picture still fits now and then; only a run of good writes
// ends the spell, so such a volume does not fill the log with pairs of messages.
void TWriteFailureLog::succeeded() {
    // The count moves only during a spell and failed() resets it, so the good writes have to come
    // in a row.
    if (!mFailing || ++mGoodSinceFailure < kGoodWritesToRecover) return;
    zkv::APPshowMessage(mWhat + ": writing works again", zkv::LK_NOTICE);
    mFailing = false;
}

#pragma once
// A clip whose writer was killed is fragmented MP4 cut anywhere, with a header that knows
// only its first fragment. Muxed again (filesrc ! parsebin ! mp4mux, nothing decoded), it
// becomes an ordinary MP4 of every whole picture it holds. One repair runs on its own
// pipeline; its owner polls it, so a stop can end it at any moment.

#include "gstHandles.h"

#include <chrono>
#include <memory>
#include <string>

class TClipRepair {
public:
    static constexpr int kTimeoutMs = 30000;

    // Starts writing partPath anew to clipPath (through "<clipPath>.repair"). Null when
    // nothing is left to run: a part file without a picture is removed at once, one that
    // cannot be repaired becomes "<clipPath>.broken"; each with its log line.
    static std::unique_ptr<TClipRepair> begin(const std::string& partPath, const std::string& clipPath);
    ~TClipRepair();
    TClipRepair(const TClipRepair&) = delete;
    TClipRepair& operator=(const TClipRepair&) = delete;

    // True once done: the clip is in place and the part file gone, the part file became
    // "<clipPath>.broken" (after kTimeoutMs at the latest), or the clip could not be written
    // (the part file stays for the next start).
    bool poll();
    // The stop: ends at once and leaves the part file for the next start.
    void cancel();

private:
    TClipRepair(std::string partPath, std::string clipPath);
    bool start(std::string& problem);
    // problem is empty when the repair succeeded; partAtFault when the part file itself
    // cannot be read as a clip, not the disk or the machine.
    void complete(std::string problem, bool partAtFault);
    void removeTemporary();

    const std::string mPart;
    const std::string mClip;
    const std::string mTemporary;
    unsigned mMode = 0; // the part file's permissions, which the clip keeps
    TGstPipeline mPipeline;
    GstElement* mOut = nullptr; // the file sink, owned by the pipeline
    std::chrono::steady_clock::time_point mStarted;
};

// True when the MP4 file open at fd holds a movie fragment.
bool hasMovieFragment(int fd);

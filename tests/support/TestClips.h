#pragma once
// Clips made at test time for what the shared media do not show, such as a covered lens:
// videotestsrc parts played one after another, 320 x 240 at 10 fps, MPEG-4 in MP4.

#include "ProgramRun.h"

#include <QFileInfo>
#include <QStringList>

#include <vector>

namespace zkvtest {

constexpr int kClipFps = 10;

// One part: videotestsrc properties ("pattern=black") and its length in frames.
struct TClipPart {
    QString source;
    int frames;
};

inline bool makeClip(const QString& path, const std::vector<TClipPart>& parts) {
    QStringList args{"-q",     "-e", "concat",   "name=parts",      "!", "avenc_mpeg4", "bitrate=400000", "!",
                     "mp4mux", "!",  "filesink", "location=" + path};
    for (const TClipPart& part : parts)
        args << "videotestsrc" << QString("num-buffers=%1").arg(part.frames) << part.source.split(' ') << "!"
             << QString("video/x-raw,format=I420,width=320,height=240,framerate=%1/1").arg(kClipFps) << "!"
             << "parts.";
    return runCommand("gst-launch-1.0", args, 60000).exitCode == 0 && QFileInfo(path).size() > 0;
}

} // namespace zkvtest

#pragma once
// Clips made at test time for what the shared media do not show, such as a covered lens:
// videotestsrc parts played one after another, 320 x 240 at 10 fps, MPEG-4 in AVI. (mp4mux gets
// no frame times from avenc_mpeg4 here, so such a clip plays at decoding speed; a Matroska clip
// does not loop in the simulated camera.)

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
    // Each part is stamped on from where the one before ended: the encoder drops frames whose
    // times go back, as they would if each part started at 0.
    QStringList args{"-q", "-e", "concat", "name=parts", "adjust-base=false"};
    args << "!"
         << "avenc_mpeg4"
         << "bitrate=400000"
         << "!"
         << "avimux"
         << "!"
         << "filesink"
         << "location=" + path;
    qint64 frames = 0;
    for (const TClipPart& part : parts) {
        args << "videotestsrc" << QString("timestamp-offset=%1").arg(frames * 1000000000 / kClipFps)
             << QString("num-buffers=%1").arg(part.frames) << part.source.split(' ') << "!"
             << QString("video/x-raw,format=I420,width=320,height=240,framerate=%1/1").arg(kClipFps) << "!"
             << "parts.";
        frames += part.frames;
    }
    return runCommand("gst-launch-1.0", args, 60000).exitCode == 0 && QFileInfo(path).size() > 0;
}

// Picture noise at a high bit rate, the costliest kind of clip to decode: a processor load the
// shared clips do not give on a fast machine.
inline bool makeNoiseClip(const QString& path, int width, int height, int fps, int frames) {
    const QStringList args{
        "-q",
        "-e",
        "videotestsrc",
        "pattern=snow",
        QString("num-buffers=%1").arg(frames),
        "!",
        QString("video/x-raw,format=I420,width=%1,height=%2,framerate=%3/1").arg(width).arg(height).arg(fps),
        "!",
        "avenc_mpeg4",
        "bitrate=20000000",
        "!",
        "avimux",
        "!",
        "filesink",
        "location=" + path};
    return runCommand("gst-launch-1.0", args, 60000).exitCode == 0 && QFileInfo(path).size() > 0;
}

} // namespace zkvtest

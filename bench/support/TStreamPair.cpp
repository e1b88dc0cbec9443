/*
 * Prepares two long H.264 files with gst-launch-1.0 and serves them from a child process,
 * bench_rtsp_pair. The constructor does everything in order: scale the clip, repeat both clips,
 * start the server, read its port. A failing step leaves the port at 0, which is what isValid
 * tests. The destructor ends the child through its standard input.
 */
#include "TStreamPair.h"

namespace {
// Each run opens the streams anew from their start; this outlasts any run.
constexpr int kRepeats = 12;
} // namespace

TStreamPair::TStreamPair(const QString& bin, const QString& clip) {
    const QString sub = subClip();
    const QString scale =
        QString("filesrc location=\"%1\" ! qtdemux ! h264parse ! avdec_h264 ! videoscale ! "
                "video/x-raw,width=%2,height=%3 ! openh264enc bitrate=1000000 gop-size=50 ! "
                "h264parse ! mp4mux ! filesink location=\"%4\"")
            .arg(clip)
            .arg(kSubWidth)
            .arg(kSubHeight)
            .arg(sub);
    // The scaled clip must exist before it can be repeated, so the || chain fixes the order and
    // stops at the first failure.
    if (!mDir.isValid() || !run(QProcess::splitCommand(scale)) || !repeat(clip, mainFile()) ||
        !repeat(sub, subFile()))
        return;
    mServer.start(bin + "/bench_rtsp_pair", {mainFile(), subFile()});
    // The port line is printed only after the server has attached, so once it can be read, clients
    // may connect.
    if (!mServer.waitForStarted(10000) || !mServer.waitForReadyRead(10000)) {
        mError = "bench_rtsp_pair did not start: " + mServer.readAllStandardError();
        return;
    }
    // Text that is not a number gives 0, which counts as no port.
    mPort = mServer.readLine().trimmed().toInt();
    if (mPort <= 0) mError = "bench_rtsp_pair gave no port";
}

TStreamPair::~TStreamPair() {
    if (mServer.state() == QProcess::NotRunning) return;
    // End of input makes the server leave its main loop; kill is only for one that has not ended
    // within 5 s.
    mServer.closeWriteChannel();
    if (!mServer.waitForFinished(5000)) {
        mServer.kill();
        mServer.waitForFinished(5000);
    }
}

QByteArray TStreamPair::cameraJson() {
    return R"({ "url": "rtsp://{account}:{password}@{ip}/main", "subUrl": "rtsp://{account}:{password}@{ip}/sub" })";
}

bool TStreamPair::run(const QStringList& args) {
    QProcess process;
    process.start("gst-launch-1.0", QStringList{"-q"} + args);
    if (process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit &&
        process.exitCode() == 0)
        return true;
    mError = "gst-launch-1.0 failed: " + process.readAllStandardError();
    return false;
}

// The clip kRepeats times over, its time stamps running on, without decoding it.
bool TStreamPair::repeat(const QString& from, const QString& to) {
    QStringList args{"concat", "name=c", "!", "h264parse", "!", "mp4mux", "!", "filesink", "location=" + to};
    // Every pass adds its own file source and demuxer, linked to the one concat element c.
    for (int i = 0; i < kRepeats; ++i)
        args << "filesrc"
             << "location=" + from << "!"
             << "qtdemux"
             << "!"
             << "h264parse"
             << "!"
             << "c.";
    return run(args);
}

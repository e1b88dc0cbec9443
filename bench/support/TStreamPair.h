#pragma once
// A network camera's two streams for the benchmarks: a clip as the main stream and the same
// clip scaled to 640 x 360 as the sub-stream, each repeated to last minutes, served at /main
// and /sub by bench_rtsp_pair in a process of its own, so its work is not what is measured.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class TStreamPair {
public:
    // bin holds bench_rtsp_pair; clip is an H.264 .mp4.
    TStreamPair(const QString& bin, const QString& clip);
    ~TStreamPair();
    TStreamPair(const TStreamPair&) = delete;
    TStreamPair& operator=(const TStreamPair&) = delete;

    bool isValid() const { return mPort > 0; }
    QString error() const { return mError; }
    // What goes into a camera's IP setting.
    QString address() const { return QString("127.0.0.1:%1").arg(mPort); }
    // The served files, for bare decoders of the same streams.
    QString mainFile() const { return mDir.filePath("main.mp4"); }
    QString subFile() const { return mDir.filePath("sub.mp4"); }
    // The sub-stream's clip once, frame for frame the source clip.
    QString subClip() const { return mDir.filePath("sub-once.mp4"); }
    // A camera.json whose templates name the two streams of this server.
    static QByteArray cameraJson();

    static constexpr int kSubWidth = 640;
    static constexpr int kSubHeight = 360;

private:
    bool run(const QStringList& args);
    bool repeat(const QString& from, const QString& to);

    QTemporaryDir mDir;
    QProcess mServer;
    int mPort = 0;
    QString mError;
};

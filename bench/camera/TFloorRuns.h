#pragma once
// The frame path against its floor: the processor time of the monitor program playing a clip
// on four cameras with detection off, against four bare GStreamer decoders of the same clip,
// measured in the same run. Each is a process of its own, measured from /proc.

#include <QJsonObject>
#include <QString>
#include <QStringList>

struct TFloorFigures {
    double bareCpu = 0;    // per cent of one processor
    double monitorCpu = 0; // per cent of one processor
};

// Network cameras instead of the simulated one: a server's two streams (TStreamPair), read by
// a copy of the program whose camera.json names them.
struct TFloorStreams {
    QString program;    // the copied ZKVMonitor
    QString address;    // 127.0.0.1:port of the server
    QString mainSource; // gst-launch source of the main stream, up to the encoded video
    QString subSource;  // the same for the sub-stream
};

class TFloorRuns {
public:
    // bin holds ZKVMonitor; display: ":N" of an X server for the panes, empty for headless.
    TFloorRuns(const QString& bin, const QString& clip, double seconds);
    // From now on the monitor detects on the sub-stream of streams, its panes show the main one.
    void useStreams(const TFloorStreams& streams) { mStreams = streams; }
    // Four bare decoders of the clip, or of the streams the monitor decodes (display: both).
    bool bare(double& cpuPercent, bool display = false) const;
    bool monitor(const QString& display, double& cpuPercent) const;
    QString lastError() const { return mError; }

private:
    QStringList bareSources(bool display) const;
    QJsonObject cameraSettings() const;

    QString mBin;
    QString mClip;
    double mSeconds;
    TFloorStreams mStreams;
    mutable QString mError;
};

// Starts Xvfb on a free display for as long as the object lives.
class TVirtualDisplay {
public:
    TVirtualDisplay();
    ~TVirtualDisplay();
    QString name() const { return mName; } // empty when none could be started

private:
    qint64 mPid = 0;
    QString mName;
};

#pragma once
// The frame path against its floor: the processor time of the monitor program playing a clip
// on four cameras with detection off, against four bare GStreamer decoders of the same clip,
// measured in the same run. Each is a process of its own, measured from /proc.

#include <QString>

struct TFloorFigures {
    double bareCpu = 0;    // per cent of one processor
    double monitorCpu = 0; // per cent of one processor
};

class TFloorRuns {
public:
    // bin holds ZKVMonitor; display: ":N" of an X server for the panes, empty for headless.
    TFloorRuns(const QString& bin, const QString& clip, double seconds);
    bool bare(double& cpuPercent) const;
    bool monitor(const QString& display, double& cpuPercent) const;
    QString lastError() const { return mError; }

private:
    QString mBin;
    QString mClip;
    double mSeconds;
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

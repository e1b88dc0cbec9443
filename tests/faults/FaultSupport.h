#pragma once
// Helpers of the fault tests that run the real program: settings files, bounded waits and
// the program's whole output.

#include "MonitorProcess.h"
#include "StatusBlockView.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <unistd.h>

namespace zkvfaults {

template <class Pred> bool waitFor(Pred pred, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (pred()) return true;
        QThread::msleep(50);
    }
    return pred();
}

// True when pred held at every look over ms: a state that must last, watched for a fixed
// time because nothing marks the end of "it did not change".
template <class Pred> bool holdsFor(Pred pred, int ms) {
    return !waitFor([&] { return !pred(); }, ms);
}

// A simulated camera playing clip with detection on.
inline QJsonObject simCamera(const QString& clip) {
    return QJsonObject{{"needDetecte", true}, {"ConfThresh", 0.3}, {"SimulateVidio", clip}};
}

// Settings of simulated cameras, one per clip, with person pictures on.
inline QJsonObject simSettings(const QStringList& clips) {
    QJsonObject root{{"cameraType", 0}, {"cameraCnt", clips.size()}, {"isSaveDetectePic", true}};
    for (int i = 0; i < clips.size(); ++i)
        root.insert(QString("camera%1").arg(i + 1), simCamera(clips[i]));
    return root;
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline bool writeSettings(const QString& monitorDir, const QJsonObject& root) {
    return writeFile(monitorDir + "/config.xml", QJsonDocument(root).toJson());
}

// One simulated camera playing the people clip, from a zeroed status block.
inline bool prepareOneCameraRun(zkvtest::MonitorProcess& monitor) {
    zkvtest::StatusBlockView::removeBlock();
    return writeSettings(monitor.monitorDir(), simSettings({zkvtest::mediaPath("people.mp4")}));
}

// Runs monitor as program, with two simulated cameras playing the people and the tree clip,
// from a zeroed status block. Returns the settings text written (empty on failure).
inline QByteArray prepareTwoCameraRun(zkvtest::MonitorProcess& monitor, const QString& program) {
    monitor.process().setProgram(program);
    const QJsonObject settings =
        simSettings({zkvtest::mediaPath("people.mp4"), zkvtest::mediaPath("no_people.mp4")});
    if (!writeSettings(monitor.monitorDir(), settings)) return QByteArray();
    zkvtest::StatusBlockView::removeBlock();
    return readFile(monitor.monitorDir() + "/config.xml");
}

// Standard output and error of the program, sent to a file so that a chatty program never
// blocks on a full pipe while the test waits.
class TOutput {
public:
    TOutput(zkvtest::MonitorProcess& monitor, const QString& file) : mFile(file) {
        monitor.process().setStandardOutputFile(file, QIODevice::Append);
        monitor.process().setStandardErrorFile(file, QIODevice::Append);
    }
    QString text() const { return QString::fromUtf8(readFile(mFile)); }
    bool waitFor(const QString& line, int timeoutMs = 30000) const {
        return zkvfaults::waitFor([&] { return text().contains(line); }, timeoutMs);
    }
    int count(const QString& line) const { return text().count(line); }

private:
    QString mFile;
};

// True when camera's detection runs: its running byte is set and its time text changes
// within timeoutMs.
inline bool detectionGoesOn(const zkvtest::StatusBlockView& block, int camera, int timeoutMs = 10000) {
    if (block.running(camera) != 1) return false;
    const QByteArray before = block.timeText(camera);
    return waitFor([&] { return block.running(camera) == 1 && block.timeText(camera) != before; }, timeoutMs);
}

// Opens the status block and waits until every listed camera's detection goes on.
inline bool waitUntilDetecting(zkvtest::StatusBlockView& block, const QList<int>& cameras,
                               int timeoutMs = 60000) {
    if (!waitFor([&] { return block.open(); }, 20000)) return false;
    for (int camera : cameras)
        if (!waitFor([&] { return block.running(camera) == 1 && !block.timeText(camera).isEmpty(); },
                     timeoutMs))
            return false;
    return true;
}

// Longest time in ms the camera's time text stood still while sampled for sampleMs.
inline qint64 longestStandstill(const zkvtest::StatusBlockView& block, int camera, int sampleMs) {
    QElapsedTimer clock;
    clock.start();
    QByteArray last = block.timeText(camera);
    qint64 lastChange = 0;
    qint64 longest = 0;
    while (clock.elapsed() < sampleMs) {
        QThread::msleep(20);
        const QByteArray now = block.timeText(camera);
        if (now == last) continue;
        longest = std::max(longest, clock.elapsed() - lastChange);
        lastChange = clock.elapsed();
        last = now;
    }
    return std::max(longest, clock.elapsed() - lastChange);
}

// Processor seconds (user and system) process pid has used so far; -1 when unknown.
inline double processCpuSeconds(qint64 pid) {
    const QByteArray stat = readFile(QString("/proc/%1/stat").arg(pid));
    // Fields after the command name, which ends at the last ')': utime and stime are the
    // 12th and 13th of them.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

} // namespace zkvfaults

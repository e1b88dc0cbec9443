// A real monitor, started the way a host starts it, publishes a person on camera 1 in the
// status block, and zkv-status shows it.
#include "HostkitRun.h"
#include "MonitorProcess.h"
#include "StatusBlockView.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// The -1 defaults stand for "not read yet" or "field absent or no integer", so neither can pass
// for a real 0 or 1. ageMs stays a raw JSON value, so that a missing or null age can be told from
// a number.
struct CameraOne {
    int running = -1;
    int person = -1;
    QString time;
    QJsonValue ageMs;
};

// Runs zkv-status once. A non-zero exit returns false and leaves camera as it was; output that
// does not parse still returns true, with -1 in both numbers.
bool readCameraOne(CameraOne& camera) {
    const hostkit::RunResult r = hostkit::runProgram("zkv-status", {"--json"});
    if (r.exitCode != 0) return false;
    const QJsonObject first =
        QJsonDocument::fromJson(r.out).object().value("cameras").toArray().at(0).toObject();
    camera = {first.value("running").toInt(-1), first.value("person").toInt(-1),
              first.value("time").toString(), first.value("decision_age_ms")};
    return true;
}
} // namespace

class TestHostkitMonitor : public QObject {
    Q_OBJECT
private slots:
    void hostSeesPersonOnCameraOne();
};

void TestHostkitMonitor::hostSeesPersonOnCameraOne() {
    const QString video = zkvtest::mediaPath("people.mp4");
    // Without this check a missing clip would show only after the 60 s wait below.
    QVERIFY(QFile::exists(video));
    // The program's own block starts zeroed, so values of an earlier run cannot pass for this one.
    zkvtest::StatusBlockView::removeBlock();

    // Declared before monitor, so the folder is removed only after monitor is destroyed.
    QTemporaryDir home;
    zkvtest::MonitorProcess monitor(home.path(), false);
    QVERIFY(QDir().mkpath(monitor.monitorDir()));
    QFile settings(monitor.monitorDir() + "/config.xml");
    QVERIFY(settings.open(QIODevice::WriteOnly));
    const QJsonObject camera1{{"needDetecte", true}, {"ConfThresh", 0.3}, {"SimulateVidio", video}};
    settings.write(
        QJsonDocument(QJsonObject{{"cameraType", 0}, {"cameraCnt", 1}, {"camera1", camera1}}).toJson());
    // Closing flushes the buffered settings to disk before the monitor starts.
    settings.close();

    QVERIFY(monitor.start(
        {"--cameraType", "Sim", "--product", "Vantor", "--language", "English", "--timer", "5000"}));
    CameraOne seen;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000 && monitor.process().state() == QProcess::Running) {
        // Both values must come from one read. A failed read keeps those of the last good one,
        // which the checks below then use.
        if (readCameraOne(seen) && seen.running == 1 && seen.person == 1) break;
        QThread::msleep(500);
    }
    const QByteArray why = "running " + QByteArray::number(seen.running) + " person " +
                           QByteArray::number(seen.person) + "\n" + monitor.logText().right(3000).toUtf8();
    QVERIFY2(seen.running == 1 && seen.person == 1, why.constData());
    // Matches, for example, 2024-01-31 09:05:07.123; an empty time fails.
    QVERIFY2(QRegularExpression("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}$")
                 .match(seen.time)
                 .hasMatch(),
             qPrintable(seen.time));
    // The monitor writes the timing record with every answer.
    QVERIFY(seen.ageMs.isDouble() && seen.ageMs.toDouble() >= 0);
    QVERIFY(monitor.stop());
}

// The core application made here is what binPath needs to find zkv-status.
QTEST_GUILESS_MAIN(TestHostkitMonitor)
#include "tst_HostkitMonitor.moc"

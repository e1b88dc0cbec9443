// The data volume full while four writers (two saving threads, two detection threads) keep
// writing pictures: writing stops with one message per writer, detection and the status
// block go on, writing resumes once there is room, and the settings file stays intact (a
// save onto the full volume fails and keeps the old file).
//
// The volume is a 2 MiB tmpfs mounted for the test, which needs root (or CAP_SYS_ADMIN);
// elsewhere the test is skipped.
#include "FaultSupport.h"
#include "SmallVolume.h"
#include "config/TMonitorConfig.h"

#include <QTemporaryDir>
#include <QtTest>

using zkvtest::MonitorProcess;
using zkvtest::StatusBlockView;
using zkvtest::TSmallVolume;

namespace {
const QString kFailed = "cannot write";
const QString kRecovered = "writing works again";

// The spells of one writer as the program's messages give them, in order: "F" for a failure
// message, "R" for one that writing works again.
QString spells(const QString& output, const QString& writer) {
    const QString failed = "message: " + writer + ": " + kFailed;
    const QString recovered = "message: " + writer + ": " + kRecovered;
    QString marks;
    for (const QString& line : output.split('\n')) {
        if (line.startsWith(failed)) marks += 'F';
        if (line.startsWith(recovered)) marks += 'R';
    }
    return marks;
}

// One failure message when a spell starts and one recovery message when it ends: "FRFRF...".
bool oneMessagePerSpell(const QString& marks) {
    if (marks.isEmpty()) return false;
    for (int i = 0; i < marks.size(); ++i)
        if (marks[i] != (i % 2 == 0 ? 'F' : 'R')) return false;
    return true;
}

// Writes a file until the volume refuses more; true when it did refuse.
bool fillUp(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly)) return f.error() != QFileDevice::NoError;
    const QByteArray block(4096, 'x');
    for (int i = 0; i < 4096; ++i)
        if (f.write(block) != block.size() || !f.flush()) return true;
    return false;
}
} // namespace

class TestFullDisk : public QObject {
    Q_OBJECT
private slots:
    void fullVolumeStopsOnlyTheWriting();
};

void TestFullDisk::fullVolumeStopsOnlyTheWriting() {
    QTemporaryDir home;
    MonitorProcess monitor(home.path(), true);
    TSmallVolume volume(home.path() + "/volume", "size=2m,mode=0755");
    if (!volume.mounted()) QSKIP(qPrintable("cannot mount a small tmpfs here: " + volume.error()));
    monitor.process().setProgram(QCoreApplication::applicationDirPath() + "/faults_monitor_saving");
    const QString settingsFile = monitor.monitorDir() + "/config.xml";
    // Housekeeping off: this is the volume that stays full.
    QJsonObject settings =
        zkvfaults::simSettings({zkvtest::mediaPath("people.mp4"), zkvtest::mediaPath("no_people.mp4")});
    settings.insert("retention", QJsonObject{{"minFreePercent", 0}});
    QVERIFY(zkvfaults::writeSettings(monitor.monitorDir(), settings));
    const QByteArray settingsBefore = zkvfaults::readFile(settingsFile);
    StatusBlockView::removeBlock();
    monitor.env().insert("ZKVTEST_ECHO_MESSAGES", "1");
    zkvfaults::TOutput output(monitor, home.path() + "/output.txt");
    QVERIFY(monitor.start());

    QVERIFY2(output.waitFor("message: camera1 saved picture: " + kFailed, 60000) &&
                 output.waitFor("message: camera2 saved picture: " + kFailed, 30000),
             qPrintable(output.text()));
    QVERIFY(output.text().contains("No space left on device"));
    StatusBlockView block;
    QVERIFY(zkvfaults::waitUntilDetecting(block, {0, 1}));
    QVERIFY(zkvfaults::detectionGoesOn(block, 0));
    QVERIFY(zkvfaults::detectionGoesOn(block, 1));
    // One message when the failures start, not one per picture. On a volume this full a small
    // picture still fits now and then, so a writer may recover and fail again: each new
    // failure message must then follow the message that writing worked again.
    const QString text = output.text();
    for (const QString& writer : {"camera1 saved picture", "camera2 saved picture"})
        QVERIFY2(oneMessagePerSpell(spells(text, writer)), qPrintable(writer + ": " + spells(text, writer)));

    // Room again: writing resumes (and fills the volume again, which is reported afresh).
    const int before = spells(output.text(), "camera1 saved picture").size();
    for (const QString& name : QDir(monitor.monitorDir() + "/picture").entryList(QDir::Files))
        QFile::remove(monitor.monitorDir() + "/picture/" + name);
    QVERIFY2(
        zkvfaults::waitFor(
            [&] { return spells(output.text(), "camera1 saved picture").mid(before).contains("RF"); }, 30000),
        qPrintable(output.text()));
    QVERIFY(oneMessagePerSpell(spells(output.text(), "camera1 saved picture")));

    QCOMPARE(monitor.process().state(), QProcess::Running);
    QVERIFY2(monitor.stop(), qPrintable(output.text()));
    QCOMPARE(zkvfaults::readFile(settingsFile), settingsBefore);

    // A save onto the full volume (filled to the last byte now that no writer frees the room
    // of its failed pictures) fails and keeps the old settings file.
    QVERIFY(fillUp(monitor.monitorDir() + "/filler"));
    zkvtest::LogCapture log;
    monitorConfig = TMonitorConfig();
    monitorConfig.load(settingsFile.toStdString());
    monitorConfig.cameraCnt = 4;
    monitorConfig.save();
    QVERIFY(log.contains(zkv::LK_FAILURE, QString("settings could not be saved to " + settingsFile)));
    QCOMPARE(zkvfaults::readFile(settingsFile), settingsBefore);
}

QTEST_GUILESS_MAIN(TestFullDisk)
#include "tst_FullDisk.moc"

// What never decides alone what a sweep deletes: links planted in the picture folders (before
// or between sweeps), a wrong clock, and other programs' files on a full volume. Also: a scan
// keeps only part of the pictures, yet one sweep deletes all that must go.
#include "RetentionSupport.h"
#include "SmallVolume.h"
#include "retention/TPictureSweep.h"

#include <TestSupport.h>

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <map>

using zkvretention::TPictureFolders;

namespace {

constexpr long long kDay = 86400;
constexpr long long kMiB = 1024 * 1024;

TRetentionPara limits(int minFreePercent, double maxGB, int maxDays) {
    TRetentionPara para;
    para.minFreePercent = minFreePercent;
    para.maxGB = maxGB;
    para.maxDays = maxDays;
    return para;
}

TPictureKind kindOf(const QString& folder) {
    if (folder.startsWith("camera")) return PK_PERSON;
    return folder == "picture" ? PK_FRAME : PK_SAMPLE;
}

// Every entry below dir, links not followed: path -> size, or -1 for a link.
std::map<QString, qint64> snapshot(const QString& dir) {
    std::map<QString, qint64> entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        entries[it.filePath()] = it.fileInfo().isSymLink() ? -1 : it.fileInfo().size();
    }
    return entries;
}

int failuresWith(const zkvtest::LogCapture& log, const QString& text) {
    return log.texts(zkv::LK_FAILURE).filter(text).size();
}

} // namespace

class TestSweepGuards : public QObject {
    Q_OBJECT
private slots:
    void linksAreNeverFollowed_data();
    void linksAreNeverFollowed();
    void aWrongClockPausesAgeLimits_data();
    void aWrongClockPausesAgeLimits();
    void otherFilesAloneDeleteNothing_data();
    void otherFilesAloneDeleteNothing();
    void oneSweepGoesOnPastWhatAScanKeeps_data();
    void oneSweepGoesOnPastWhatAScanKeeps();
};

void TestSweepGuards::linksAreNeverFollowed_data() {
    QTest::addColumn<bool>("folderLink"); // else a picture name is the link
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("betweenSweeps");
    QTest::addColumn<QString>("message");
    QTest::newRow("camera folder is a link")
        << true << "camera2" << false << "camera2 is skipped, it is a link";
    QTest::newRow("frame folder is a link")
        << true << "picture" << false << "picture is skipped, it is a link";
    QTest::newRow("camera folder becomes a link")
        << true << "camera3" << true << "camera3 is skipped, it is a link";
    QTest::newRow("sample folder becomes a link")
        << true << "SaveImg" << true << "SaveImg is skipped, it is a link";
    QTest::newRow("picture name is a link")
        << false << "picture" << false << "is a link; such names are left alone";
    QTest::newRow("picture name becomes a link")
        << false << "camera1" << true << "is a link; such names are left alone";
}

// Every picture in the monitor folder and outside it is due; only the monitor's own real
// pictures go, and a planted link is said once.
void TestSweepGuards::linksAreNeverFollowed() {
    QFETCH(bool, folderLink);
    QFETCH(QString, folder);
    QFETCH(bool, betweenSweeps);
    QFETCH(QString, message);
    QTemporaryDir tmp;
    const QString mon = tmp.path() + "/monitor", outside = tmp.path() + "/outside";
    TPictureFolders folders(mon);
    TPictureFolders elsewhere(outside);
    const std::time_t now = std::time(nullptr);
    QStringList names;
    for (int i = 0; i < 3; ++i)
        for (const QString& sub : {"camera1", "camera2", "camera3", "camera4", "picture", "SaveImg"}) {
            const TPictureKind kind = kindOf(sub);
            const QString name = zkvretention::nameAt(kind, now - 10 * kDay - i);
            QVERIFY(zkvretention::writeBytes(mon + "/" + sub + "/" + name, 1000));
            QVERIFY(zkvretention::writeBytes(outside + "/" + sub + "/" + name, 1000, 'o'));
            if (sub == folder) names << name;
        }
    const QString planted = mon + "/" + folder + (folderLink ? QString() : "/" + names[0]);
    // Before: a link to the same names elsewhere; between: the folder (or picture) the first
    // sweep listed, moved out and linked to.
    const auto plant = [&] {
        const QString target = outside + "/" + folder + (folderLink ? QString() : "/" + names[0]);
        const QString moved = tmp.path() + "/moved";
        const bool away = betweenSweeps
                              ? QFile::rename(planted, moved)
                              : (folderLink ? QDir(planted).removeRecursively() : QFile::remove(planted));
        return away && QFile::link(betweenSweeps ? moved : target, planted);
    };

    zkvtest::LogCapture log;
    TPictureSweep sweep(mon.toStdString());
    if (!betweenSweeps) QVERIFY(plant());
    QCOMPARE(sweep.sweep(limits(0, 0, 30), now, 0).deleted, 0);
    if (betweenSweeps) QVERIFY(plant());
    const auto outsideBefore = snapshot(tmp.path());
    const TSweepReport report = sweep.sweep(limits(0, 0, 2), now, 0);
    QCOMPARE(sweep.sweep(limits(0, 0, 2), now, 0).deleted, 0);

    QCOMPARE(report.deleted, folderLink ? 15 : 17);
    QCOMPARE(report.failed, 0);
    QVERIFY(QFileInfo(planted).isSymLink());
    auto outsideAfter = snapshot(tmp.path());
    for (const auto& [path, size] : outsideBefore)
        if (!path.startsWith(mon + "/") || path == planted) {
            QVERIFY2(outsideAfter.count(path), qPrintable(path + " is gone"));
            QCOMPARE(outsideAfter[path], size);
        }
    QCOMPARE(failuresWith(log, message), 1);
}

void TestSweepGuards::aWrongClockPausesAgeLimits_data() {
    QTest::addColumn<qint64>("pictureTime"); // when the newest picture was taken
    QTest::addColumn<qint64>("clock");
    QTest::addColumn<qint64>("futureAge"); // a picture named this far ahead of pictureTime, or 0
    QTest::addColumn<QString>("message");  // when age limits wait; else empty
    const qint64 now = std::time(nullptr);
    const qint64 in2019 = 1559390400; // 2019-06-01
    QTest::newRow("right") << now << now << qint64(0) << QString();
    QTest::newRow("went back two days") << now << now - 2 * kDay << qint64(0) << "before the newest picture";
    QTest::newRow("before 2020") << in2019 << in2019 << qint64(0) << "before 2020";
    QTest::newRow("a picture named in the future") << now << now << 2 * kDay << "before the newest picture";
    // Names are local time: a daylight-saving change puts them an hour ahead.
    QTest::newRow("an hour behind") << now + 3600 << now << qint64(0) << QString();
}

void TestSweepGuards::aWrongClockPausesAgeLimits() {
    QFETCH(qint64, pictureTime);
    QFETCH(qint64, clock);
    QFETCH(qint64, futureAge);
    QFETCH(QString, message);
    QTemporaryDir tmp;
    TPictureFolders folders(tmp.path());
    // Three due at the right time (older than 3 days), two kept.
    for (long long age : {0LL, kDay, 4 * kDay, 6 * kDay, 9 * kDay})
        QVERIFY(!folders.add(PK_FRAME, std::time_t(pictureTime), age, 1000).isEmpty());
    if (futureAge) QVERIFY(!folders.add(PK_SAMPLE, std::time_t(pictureTime), -futureAge, 1000).isEmpty());

    zkvtest::LogCapture log;
    TPictureSweep sweep(tmp.path().toStdString());
    const bool paused = !message.isEmpty();
    QCOMPARE(sweep.sweep(limits(0, 0, 3), std::time_t(clock), 0).deleted, paused ? 0 : 3);
    QCOMPARE(sweep.sweep(limits(0, 0, 3), std::time_t(clock), 0).deleted, 0);
    QCOMPARE(failuresWith(log, "housekeeping: the clock says"), paused ? 1 : 0);
    if (!paused) return;
    QCOMPARE(failuresWith(log, message), 1);

    // Once the clock is past every picture, age limits apply again, and it says so.
    const qint64 right = std::max(pictureTime + futureAge + 3600, qint64(std::time(nullptr)));
    QVERIFY(sweep.sweep(limits(0, 0, 3), std::time_t(right), 0).deleted >= 3);
    QCOMPARE(log.texts(zkv::LK_NOTICE).filter("the clock is right again").size(), 1);
}

void TestSweepGuards::otherFilesAloneDeleteNothing_data() {
    QTest::addColumn<int>("otherKiB");
    QTest::addColumn<int>("logKiB");
    QTest::addColumn<int>("pictures"); // of 100 KiB
    QTest::addColumn<int>("left");     // pictures left after the sweep; -1: some, not all
    // A 20 MiB volume that must keep 25% (5 MiB) free, and has less.
    QTest::newRow("the pictures are what fills it") << 11 * 1024 << 0 << 60 << -1;
    QTest::newRow("other files alone fill it") << 16 * 1024 << 0 << 20 << 20;
    // Every picture goes though that is not enough: the log is the monitor's, not another's.
    QTest::newRow("the log is the monitor's") << 13 * 1024 + 512 << 2560 << 10 << 0;
}

void TestSweepGuards::otherFilesAloneDeleteNothing() {
    QFETCH(int, otherKiB);
    QFETCH(int, logKiB);
    QFETCH(int, pictures);
    QFETCH(int, left);
    QTemporaryDir tmp;
    zkvtest::TSmallVolume volume(tmp.path(), "size=20m,mode=0755");
    if (!volume.mounted()) QSKIP(qPrintable("cannot mount a small tmpfs here: " + volume.error()));
    TPictureFolders folders(tmp.path());
    const std::time_t now = std::time(nullptr);
    const QString other = tmp.path() + "/other-program.bin";
    QVERIFY(zkvretention::writeBytes(other, otherKiB * 1024LL, 'o'));
    QVERIFY(zkvretention::writeBytes(tmp.path() + "/ZKVMonitor.log", logKiB * 512LL, 'l'));
    QVERIFY(zkvretention::writeBytes(tmp.path() + "/ZKVMonitor.log.1", logKiB * 512LL, 'l'));
    for (int i = 0; i < pictures; ++i)
        QVERIFY(!folders.add(i % 2 ? PK_FRAME : PK_PERSON, now, 10LL * i, 100 * 1024).isEmpty());
    QVERIFY(zkvretention::freeShare(tmp.path()) < 0.25);

    zkvtest::LogCapture log;
    TPictureSweep sweep(tmp.path().toStdString());
    const TSweepReport report = sweep.sweep(limits(25, 0, 0), now, 0);
    const int kept = pictures - report.deleted;
    if (left >= 0) QCOMPARE(kept, left);
    QCOMPARE(report.freeShort, left >= 0);
    if (left < 0) QVERIFY(kept > 0 && kept < pictures && zkvretention::freeShare(tmp.path()) >= 0.25);
    QCOMPARE(QFileInfo(other).size(), otherKiB * 1024LL);
    QCOMPARE(QFileInfo(tmp.path() + "/ZKVMonitor.log").size(), logKiB * 512LL);

    // Said once while it lasts, and once when it is over.
    const bool othersFill = left == pictures;
    QCOMPARE(sweep.sweep(limits(25, 0, 0), now, 0).deleted, 0);
    QCOMPARE(failuresWith(log, "other files fill the volume"), othersFill ? 1 : 0);
    QVERIFY(QFile::remove(other));
    QCOMPARE(sweep.sweep(limits(25, 0, 0), now, 0).deleted, 0);
    QCOMPARE(log.texts(zkv::LK_NOTICE).filter("other files no longer fill the volume").size(),
             othersFill ? 1 : 0);
}

void TestSweepGuards::oneSweepGoesOnPastWhatAScanKeeps_data() {
    QTest::addColumn<double>("maxGB");
    QTest::addColumn<int>("maxDays");
    QTest::newRow("by age") << 0.0 << 2;
    QTest::newRow("by size") << 10200 / (1024.0 * 1024 * 1024) << 0; // 10 with the cap's 1% spare
}

// A scan keeps the 8 oldest; 35 pictures are due, 10 are not.
void TestSweepGuards::oneSweepGoesOnPastWhatAScanKeeps() {
    QFETCH(double, maxGB);
    QFETCH(int, maxDays);
    QTemporaryDir tmp;
    TPictureFolders folders(tmp.path());
    const std::time_t now = std::time(nullptr);
    QStringList newestFirst;
    for (int i = 0; i < 45; ++i)
        newestFirst << folders.add(i % 3 ? PK_PERSON : PK_SAMPLE, now,
                                   i < 10 ? 60LL * i : 3 * kDay + 60LL * i, 1000, 1 + i % 4);

    TPictureSweep sweep(tmp.path().toStdString(), 8);
    const TSweepReport report = sweep.sweep(limits(0, maxGB, maxDays), now, 0);
    QCOMPARE(report.deleted, 35);
    for (int i = 0; i < 45; ++i)
        QCOMPARE(folders.exists(newestFirst[i]), i < 10);
    TPictureStamp oldest;
    QVERIFY(parsePictureName(newestFirst[9].section('/', 1).toStdString(),
                             kindOf(newestFirst[9].section('/', 0, 0)), oldest));
    QCOMPARE(report.oldestKept, oldest.time);
}

QTEST_GUILESS_MAIN(TestSweepGuards)
#include "tst_SweepGuards.moc"

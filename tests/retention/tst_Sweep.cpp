// The sweep on real folders: pictures past maxDays or over maxGB go oldest first, the
// volume's free share comes back above minFreePercent (on a small tmpfs mounted here), and
// nothing but the monitor's own pictures is ever deleted.
#include "RetentionSupport.h"
#include "SmallVolume.h"
#include "config/TMonitorConfig.h"
#include "retention/THousekeeper.h"
#include "retention/TPictureSweep.h"

#include <TestSupport.h>
#include <cameraClipApi.h>

#include <QTemporaryDir>
#include <QtTest>

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <unistd.h>

using zkvretention::TPictureFolders;

namespace {

constexpr long long kDay = 86400;

TRetentionPara limits(int minFreePercent, double maxGB, int maxDays) {
    TRetentionPara para;
    para.minFreePercent = minFreePercent;
    para.maxGB = maxGB;
    para.maxDays = maxDays;
    return para;
}

// Files a sweep must never touch, whatever the limits: other name forms in the picture
// folders, the settings, the log, a picture-named file outside the picture folders, a
// folder and a link named like pictures.
QStringList addForeignFiles(const TPictureFolders& folders, std::time_t now) {
    const QString old = zkvretention::nameAt(PK_FRAME, now - 400 * kDay);
    const QStringList files = {"config.xml",
                               "ZKVMonitor.log",
                               old,
                               "picture/holiday.jpg",
                               "picture/" + old + ".bak",
                               "camera1/" + old,
                               "camera2/notes.txt",
                               "camera1/clips/" + zkvretention::nameAt(PK_CLIP, now - 400 * kDay) +
                                   ".part.bak",
                               "camera2/clips/holiday.mp4",
                               "SaveImg/" + zkvretention::nameAt(PK_PERSON, now - 400 * kDay)};
    for (const QString& rel : files)
        zkvretention::writeBytes(folders.dir() + "/" + rel, 5000, 'f');
    QDir().mkpath(folders.dir() + "/camera3/" + zkvretention::nameAt(PK_PERSON, now - 300 * kDay));
    QFile::link(folders.dir() + "/" + old,
                folders.dir() + "/picture/" + zkvretention::nameAt(PK_FRAME, now - 300 * kDay));
    return files;
}

void verifyForeignFilesIntact(const TPictureFolders& folders, const QStringList& files, std::time_t now) {
    for (const QString& rel : files) {
        QVERIFY2(folders.exists(rel), qPrintable(rel));
        QCOMPARE(QFileInfo(folders.dir() + "/" + rel).size(), 5000);
    }
    QVERIFY(
        QFileInfo(folders.dir() + "/camera3/" + zkvretention::nameAt(PK_PERSON, now - 300 * kDay)).isDir());
    QVERIFY(QFileInfo(folders.dir() + "/picture/" + zkvretention::nameAt(PK_FRAME, now - 300 * kDay))
                .isSymLink());
}

} // namespace

class TestSweep : public QObject {
    Q_OBJECT
private slots:
    void maxDaysDeletesWhatIsOlder();
    void maxGBKeepsTheNewest();
    void clipLeftoversGoByAgeAlone();
    void minFreeComesBackOnAFullVolume();
    void minFreeZeroKeepsEveryPictureOnAFullVolume();
    void housekeeperLogsWhatItDidAndWhenItCannot();
    void housekeeperActsBeforeTheWritersCrossTheLimit();
};

void TestSweep::maxDaysDeletesWhatIsOlder() {
    QTemporaryDir tmp;
    TPictureFolders folders(tmp.path());
    const std::time_t now = std::time(nullptr);
    const QStringList foreign = addForeignFiles(folders, now);
    QStringList kept, gone;
    const long long ages[] = {3600, kDay + 3600, 2 * kDay - 600, 2 * kDay + 600, 9 * kDay, 120 * kDay};
    int camera = 0;
    for (TPictureKind kind : {PK_PERSON, PK_FRAME, PK_SAMPLE, PK_CLIP})
        for (long long age : ages)
            (age < 2 * kDay ? kept : gone)
                << folders.add(kind, now, age, 2000, 1 + camera++ % (kind == PK_CLIP ? 3 : 4));
    // A clip folder that is a link is left alone, and so is what it points to.
    const QString outside = tmp.path() + "/../" + QFileInfo(tmp.path()).fileName() + "-outside";
    QVERIFY(QDir().mkpath(outside));
    const QString outsideClip = outside + "/" + zkvretention::nameAt(PK_CLIP, now - 300 * kDay);
    QVERIFY(zkvretention::writeBytes(outsideClip, 2000));
    const QString linked = tmp.path() + "/camera4/clips";
    QVERIFY(QDir(linked).removeRecursively() && QFile::link(outside, linked));

    TPictureSweep sweep(tmp.path().toStdString());
    const TSweepReport report = sweep.sweep(limits(0, 0, 2), now, 0);
    QCOMPARE(report.deleted, gone.size());
    QCOMPARE(report.deletedBytes, 2000LL * gone.size());
    for (const QString& rel : gone)
        QVERIFY2(!folders.exists(rel), qPrintable(rel));
    for (const QString& rel : kept)
        QVERIFY2(folders.exists(rel), qPrintable(rel));
    QVERIFY(report.picturesLeft);
    TPictureStamp oldest;
    QVERIFY(parsePictureName(zkvretention::nameAt(PK_FRAME, now - 2 * kDay + 600).toStdString(), PK_FRAME,
                             oldest));
    QCOMPARE(report.oldestKept, oldest.time);
    verifyForeignFilesIntact(folders, foreign, now);

    // A day later the next ones are due.
    const TSweepReport later = sweep.sweep(limits(0, 0, 2), now + kDay, 0);
    QCOMPARE(later.deleted, 8);
    verifyForeignFilesIntact(folders, foreign, now);
    QVERIFY(QFile::exists(outsideClip));
    QVERIFY(QDir(outside).removeRecursively());
}

void TestSweep::maxGBKeepsTheNewest() {
    QTemporaryDir tmp;
    TPictureFolders folders(tmp.path());
    const std::time_t now = std::time(nullptr);
    const QStringList foreign = addForeignFiles(folders, now);
    QStringList newestFirst;
    const TPictureKind kinds[] = {PK_PERSON, PK_FRAME, PK_SAMPLE};
    for (int i = 0; i < 30; ++i)
        newestFirst << folders.add(kinds[i % 3], now, 60LL * i, 100 * 1024, 1 + i % 4);

    // 1 MiB holds ten of them (the sweep leaves 1% of the cap spare).
    const TRetentionPara cap = limits(0, 1.0 / 1024, 0);
    TPictureSweep sweep(tmp.path().toStdString());
    TSweepReport report = sweep.sweep(cap, now, 0);
    QCOMPARE(report.deleted, 20);
    for (int i = 0; i < 30; ++i)
        QCOMPARE(folders.exists(newestFirst[i]), i < 10);
    verifyForeignFilesIntact(folders, foreign, now);

    // Pictures written later count through what the writers report.
    QStringList newer;
    for (int i = 1; i <= 3; ++i)
        newer << folders.add(PK_PERSON, now, -60LL * i, 100 * 1024, i);
    report = sweep.sweep(cap, now, 3 * 100 * 1024);
    QCOMPARE(report.deleted, 3);
    for (const QString& rel : newer)
        QVERIFY(folders.exists(rel));
    for (int i = 0; i < 10; ++i)
        QCOMPARE(folders.exists(newestFirst[i]), i < 7);
    QCOMPARE(sweep.sweep(cap, now, 0).deleted, 0);
}

// Part files of clips (being written, or left by a killed run) and those set aside as broken
// go once older than maxDays, and never for the size cap; names like theirs that are not the
// monitor's stay, as does a link named like one.
void TestSweep::clipLeftoversGoByAgeAlone() {
    QTemporaryDir tmp;
    TPictureFolders folders(tmp.path());
    const std::time_t now = std::time(nullptr);
    const QStringList foreign = addForeignFiles(folders, now);
    QStringList young, old;
    int camera = 0;
    for (const char* suffix : {kClipPartSuffix, kClipBrokenSuffix})
        for (long long age : {3600LL, 2 * kDay - 600, 2 * kDay + 600, 120 * kDay}) {
            const QString rel = zkvretention::folderOf(PK_CLIP, 1 + camera++ % 4) + "/" +
                                zkvretention::nameAt(PK_CLIP, now - age) + suffix;
            QVERIFY(zkvretention::writeBytes(folders.dir() + "/" + rel, 3000));
            (age < 2 * kDay ? young : old) << rel;
        }
    const QString ancient = zkvretention::nameAt(PK_CLIP, now - 300 * kDay);
    const QStringList others = {"camera1/clips/holiday.mp4.part", "camera2/clips/" + ancient + ".broken.bak",
                                "camera3/clips/" + QString(ancient).replace(".mp4", ".mov") + ".part",
                                "picture/" + ancient + ".part"};
    for (const QString& rel : others)
        QVERIFY(zkvretention::writeBytes(folders.dir() + "/" + rel, 3000, 'o'));
    const QString linked = "camera4/clips/" + ancient + kClipPartSuffix;
    QVERIFY(QFile::link(folders.dir() + "/" + others[0], folders.dir() + "/" + linked));
    const auto verifyKept = [&](const QStringList& kept) {
        for (const QString& rel : kept + others)
            QVERIFY2(folders.exists(rel), qPrintable(rel));
        QVERIFY(QFileInfo(folders.dir() + "/" + linked).isSymLink());
        verifyForeignFilesIntact(folders, foreign, now);
    };

    TPictureSweep bySize(tmp.path().toStdString());
    QCOMPARE(bySize.sweep(limits(0, 1e-9, 0), now, 0).deleted, 0);
    verifyKept(young + old);
    TPictureSweep byAge(tmp.path().toStdString());
    const TSweepReport report = byAge.sweep(limits(0, 0, 2), now, 0);
    QCOMPARE(report.deleted, old.size());
    QCOMPARE(report.deletedBytes, 3000LL * old.size());
    for (const QString& rel : old)
        QVERIFY2(!folders.exists(rel), qPrintable(rel));
    verifyKept(young);
}

void TestSweep::minFreeComesBackOnAFullVolume() {
    QTemporaryDir tmp;
    zkvtest::TSmallVolume volume(tmp.path(), "size=20m,mode=0755");
    if (!volume.mounted()) QSKIP(qPrintable("cannot mount a small tmpfs here: " + volume.error()));
    TPictureFolders folders(tmp.path());
    const std::time_t now = std::time(nullptr);
    const QStringList foreign = addForeignFiles(folders, now);
    QVERIFY(zkvretention::writeBytes(tmp.path() + "/other-program.bin", 11 * 1024 * 1024, 'o'));
    QStringList newestFirst;
    for (int i = 0; i < 60; ++i)
        newestFirst << folders.add(i % 2 ? PK_FRAME : PK_PERSON, now, 10LL * i, 100 * 1024);
    QVERIFY(zkvretention::freeShare(tmp.path()) < 0.25);

    TPictureSweep sweep(tmp.path().toStdString());
    TSweepReport report = sweep.sweep(limits(25, 0, 0), now, 0);
    QVERIFY(report.deleted > 0);
    QVERIFY2(zkvretention::freeShare(tmp.path()) >= 0.25,
             qPrintable(QString::number(zkvretention::freeShare(tmp.path()))));
    QVERIFY(!report.freeShort);
    // Oldest first: what is left is the newest, in one piece.
    const int left = int(std::count_if(newestFirst.begin(), newestFirst.end(),
                                       [&](const QString& rel) { return folders.exists(rel); }));
    QCOMPARE(left, 60 - report.deleted);
    for (int i = 0; i < 60; ++i)
        QCOMPARE(folders.exists(newestFirst[i]), i < left);

    // A limit the other program's file alone breaks: deleting pictures would not help, so
    // none goes, and the sweep says the room is short; the other files stay.
    report = sweep.sweep(limits(60, 0, 0), now, 0);
    QCOMPARE(report.deleted, 0);
    QVERIFY(report.freeShort);
    QVERIFY(report.picturesLeft);
    for (int i = 0; i < left; ++i)
        QVERIFY(folders.exists(newestFirst[i]));
    QCOMPARE(QFileInfo(tmp.path() + "/other-program.bin").size(), 11LL * 1024 * 1024);
    verifyForeignFilesIntact(folders, foreign, now);
}

// 0 switches the free-room limit off: a volume filled to the last byte by pictures keeps them
// all, also when the writers ask for a sweep with a reserve for what they write meanwhile.
void TestSweep::minFreeZeroKeepsEveryPictureOnAFullVolume() {
    QTemporaryDir tmp;
    zkvtest::TSmallVolume volume(tmp.path(), "size=2m,mode=0755");
    if (!volume.mounted()) QSKIP(qPrintable("cannot mount a small tmpfs here: " + volume.error()));
    TPictureFolders folders(tmp.path());
    const std::time_t now = std::time(nullptr);
    QStringList pictures;
    for (int i = 0; i < 100; ++i) {
        const QString rel = folders.add(PK_FRAME, now, 10LL * i, 64 * 1024);
        if (rel.isEmpty()) break;
        pictures << rel;
    }
    QVERIFY(zkvretention::freeShare(tmp.path()) < 0.05);

    TPictureSweep sweep(tmp.path().toStdString());
    for (long long reserve : {0LL, 64LL * 1024, 512LL * 1024})
        QCOMPARE(sweep.sweep(limits(0, 0, 0), now, 0, reserve).deleted, 0);
    for (const QString& rel : pictures)
        QVERIFY2(folders.exists(rel), qPrintable(rel));
}

// On an 8 MiB volume that must keep half free: first the log and the pictures keep it short
// (every picture goes, not enough), then another program's files alone (nothing goes), then
// nothing. Each state is said once however often the writers ask.
void TestSweep::housekeeperLogsWhatItDidAndWhenItCannot() {
    QTemporaryDir tmp;
    zkvtest::TSmallVolume volume(tmp.path(), "size=8m,mode=0755");
    if (!volume.mounted()) QSKIP(qPrintable("cannot mount a small tmpfs here: " + volume.error()));
    TPictureFolders folders(tmp.path());
    const std::time_t now = std::time(nullptr);
    for (int i = 0; i < 5; ++i)
        folders.add(PK_SAMPLE, now, 10LL * i, 100 * 1024);
    QVERIFY(zkvretention::writeBytes(tmp.path() + "/ZKVMonitor.log", 1024 * 1024, 'l'));
    const QString other = tmp.path() + "/other-program.bin", more = tmp.path() + "/other-more.bin";
    QVERIFY(zkvretention::writeBytes(other, 3584 * 1024, 'o'));

    zkvtest::LogCapture log;
    monitorConfig.retention = limits(50, 0, 0);
    long long sweeps = housekeeper.sweepsDone();
    housekeeper.startWork(tmp.path().toStdString());
    const auto has = [&](int kind, const char* text) { return log.texts(kind).filter(text).size(); };
    // Each ask is answered by a sweep that starts after it.
    const auto nextSweepDone = [&] {
        const bool done = QTest::qWaitFor([&] { return housekeeper.sweepsDone() > sweeps; }, 10000);
        sweeps = housekeeper.sweepsDone();
        return done;
    };
    const auto askAgain = [&] {
        for (int i = 0; i < 3; ++i) {
            housekeeper.requestSweep();
            if (!nextSweepDone()) return false;
        }
        return true;
    };
    QVERIFY(nextSweepDone()); // the first look
    QCOMPARE(has(zkv::LK_FAILURE, "no pictures left"), 1);
    QCOMPARE(log.texts(zkv::LK_NOTICE)
                 .filter("housekeeping: deleted 5 pictures (0.5 MB), oldest kept none")
                 .size(),
             1);
    QVERIFY(askAgain());
    QCOMPARE(has(zkv::LK_FAILURE, "no pictures left"), 1);

    folders.add(PK_SAMPLE, now, 0, 100 * 1024);
    QVERIFY(zkvretention::writeBytes(more, 1024 * 1024, 'o'));
    QVERIFY(askAgain());
    QCOMPARE(has(zkv::LK_FAILURE, "other files fill the volume"), 1);
    QVERIFY(QFile::remove(other) && QFile::remove(more));
    QVERIFY(askAgain());
    housekeeper.stopWork();
    QCOMPARE(has(zkv::LK_NOTICE, "other files no longer fill the volume"), 1);
    QCOMPARE(has(zkv::LK_FAILURE, "other files fill the volume"), 1);
    QCOMPARE(has(zkv::LK_FAILURE, "no pictures left"), 1);
    QCOMPARE(has(zkv::LK_NOTICE, "housekeeping: deleted"), 1);
}

// Four writers at 1 MiB/s in all on a 16 MiB volume that must keep 25% free and has 2 MiB
// more: they cross the limit in two seconds, long before a periodic check would come, and the
// free share must never be seen under it.
void TestSweep::housekeeperActsBeforeTheWritersCrossTheLimit() {
    QTemporaryDir tmp;
    zkvtest::TSmallVolume volume(tmp.path(), "size=16m,mode=0755");
    if (!volume.mounted()) QSKIP(qPrintable("cannot mount a small tmpfs here: " + volume.error()));
    TPictureFolders folders(tmp.path());
    const std::time_t now = std::time(nullptr);
    QVERIFY(zkvretention::writeBytes(tmp.path() + "/other-program.bin", 10 * 1024 * 1024, 'o'));
    monitorConfig.retention = limits(25, 0, 0);
    const long long sweeps = housekeeper.sweepsDone();
    housekeeper.startWork(tmp.path().toStdString());
    QVERIFY(QTest::qWaitFor([&] { return housekeeper.sweepsDone() > sweeps; }, 10000)); // its first look

    constexpr int kPictures = 100, kBytes = 40 * 1024, kEveryMs = 40;
    double lowest = 1;
    QElapsedTimer pace;
    pace.start();
    for (int i = 0; i < kPictures; ++i) {
        QVERIFY(!folders.add(PK_PERSON, now, kPictures - i, kBytes, 1 + i % 4).isEmpty());
        housekeeper.notePictureWritten(kBytes);
        lowest = std::min(lowest, zkvretention::freeShare(tmp.path()));
        QThread::msleep(std::max<qint64>(0, (i + 1) * kEveryMs - pace.elapsed()));
    }
    housekeeper.stopWork();
    qInfo("lowest free share: %.3f", lowest);
    QVERIFY2(lowest >= 0.25, qPrintable(QString("free share fell to %1").arg(lowest)));
}

QTEST_GUILESS_MAIN(TestSweep)
#include "tst_Sweep.moc"

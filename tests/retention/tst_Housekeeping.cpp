// The monitor itself on a small data volume that another program's file already half fills:
// it saves frames and person pictures until housekeeping must act, and from then on the
// volume's free share is never seen under the limit (housekeeping acts before the writers
// could cross it), the newest pictures are the ones kept, and the other program's file, the settings and
// files of other names stay intact.
//
// The volume is a 40 MiB tmpfs mounted for the test, which needs root (or CAP_SYS_ADMIN);
// elsewhere the test is skipped.
#include "FaultSupport.h"
#include "RetentionSupport.h"
#include "SmallVolume.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <map>

namespace {

constexpr int kMinFreePercent = 30;
constexpr double kMinFree = kMinFreePercent / 100.0;
const QStringList kPictureFolders = {"picture", "camera1"};

QByteArray digest(const QString& file) {
    QFile f(file);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return f.open(QIODevice::ReadOnly) && hash.addData(&f) ? hash.result() : QByteArray();
}

// Every picture of the folders now, with its stamp.
void collect(const QString& monitorDir, std::map<QString, TPictureStamp>& pictures) {
    for (const QString& folder : kPictureFolders) {
        const TPictureKind kind = folder == "picture" ? PK_FRAME : PK_PERSON;
        for (const QString& name : QDir(monitorDir + "/" + folder).entryList(QDir::Files)) {
            TPictureStamp stamp;
            if (parsePictureName(name.toStdString(), kind, stamp)) pictures[folder + "/" + name] = stamp;
        }
    }
}

// The monitor's log with its rotated files, oldest first: notices go only there.
QString logText(const QString& monitorDir) {
    QString text;
    for (const char* suffix : {".2", ".1", ""})
        text += QString::fromUtf8(zkvfaults::readFile(monitorDir + "/ZKVMonitor.log" + suffix));
    return text;
}

} // namespace

class TestHousekeeping : public QObject {
    Q_OBJECT
private slots:
    void keepsTheVolumeFreeWhileTheMonitorWrites();
};

void TestHousekeeping::keepsTheVolumeFreeWhileTheMonitorWrites() {
    QTemporaryDir home;
    zkvtest::MonitorProcess monitor(home.path(), true);
    zkvtest::TSmallVolume volume(home.path() + "/volume", "size=40m,mode=0755");
    if (!volume.mounted()) QSKIP(qPrintable("cannot mount a small tmpfs here: " + volume.error()));
    const QString dir = monitor.monitorDir();
    monitor.process().setProgram(QCoreApplication::applicationDirPath() + "/faults_monitor_saving");
    QJsonObject settings =
        zkvfaults::simSettings({zkvtest::mediaPath("people.mp4"), zkvtest::mediaPath("no_people.mp4")});
    settings.insert("retention", QJsonObject{{"minFreePercent", kMinFreePercent}});
    QVERIFY(zkvfaults::writeSettings(dir, settings));
    zkvtest::StatusBlockView::removeBlock();
    const QByteArray settingsBefore = zkvfaults::readFile(dir + "/config.xml");

    const QString other = home.path() + "/volume/other-program.bin";
    QVERIFY(zkvretention::writeBytes(other, 22 * 1024 * 1024, 'o'));
    const QByteArray otherDigest = digest(other);
    const QStringList foreign = {"picture/holiday.jpg", "camera1/notes.txt", "camera1/20200101_000000.jpg"};
    for (const QString& rel : foreign)
        QVERIFY(zkvfaults::writeFile(dir + "/" + rel, "not a picture of ours"));

    zkvfaults::TOutput output(monitor, home.path() + "/output.txt");
    QVERIFY(monitor.start());
    const auto sweeps = [&] { return logText(dir).count("housekeeping: deleted"); };
    QVERIFY2(zkvfaults::waitFor([&] { return sweeps() > 0; }, 90000), qPrintable(output.text().right(3000)));

    // From the first sweep that acted on: never below the limit, for 20 s of writing and at
    // least until housekeeping acted once more, however slowly the pictures come.
    std::map<QString, TPictureStamp> seen;
    QElapsedTimer watch;
    watch.start();
    double lowest = 1;
    int samples = 0;
    while ((watch.elapsed() < 20000 || sweeps() < 2) && watch.elapsed() < 60000) {
        lowest = std::min(lowest, zkvretention::freeShare(home.path() + "/volume"));
        if (++samples % 5 == 0) collect(dir, seen);
        QTest::qWait(100);
    }
    qInfo("lowest free share: %.3f; sweeps that deleted: %d", lowest, sweeps());
    QVERIFY2(lowest >= kMinFree, qPrintable(QString("the free share fell to %1").arg(lowest)));
    QVERIFY2(sweeps() >= 2, qPrintable(logText(dir).right(3000)));
    QCOMPARE(monitor.process().state(), QProcess::Running);
    QVERIFY2(monitor.stop(), qPrintable(output.text().right(3000)));
    QVERIFY(!output.text().contains("no pictures left"));

    // Oldest first: every picture that went is older than every one kept (frames' names
    // carry whole seconds only, hence the one second of slack).
    std::map<QString, TPictureStamp> kept;
    collect(dir, kept);
    QVERIFY(!kept.empty());
    long long oldestKept = LLONG_MAX, newestGone = 0;
    for (const auto& [name, stamp] : kept)
        oldestKept = std::min(oldestKept, stamp.time);
    for (const auto& [name, stamp] : seen)
        if (!kept.count(name)) newestGone = std::max(newestGone, stamp.time);
    QVERIFY(newestGone > 0);
    QVERIFY2(newestGone <= oldestKept + 1000, qPrintable(QString("%1 > %2").arg(newestGone).arg(oldestKept)));

    QCOMPARE(digest(other), otherDigest);
    QCOMPARE(zkvfaults::readFile(dir + "/config.xml"), settingsBefore);
    QVERIFY(QFile::exists(dir + "/ZKVMonitor.log"));
    for (const QString& rel : foreign)
        QCOMPARE(zkvfaults::readFile(dir + "/" + rel), QByteArray("not a picture of ours"));
}

QTEST_GUILESS_MAIN(TestHousekeeping)
#include "tst_Housekeeping.moc"

// Part files a killed run left in a clip folder: the monitor hands over its own, older than the
// run, and the plug-in repairs them on its clip thread: kept when they play, removed when they
// hold no picture, set aside once as .broken when they cannot be repaired. Other files and
// links are left alone.
#include "clips/TClipLeftovers.h"

#include "TClipCheck.h"
#include "TestSupport.h"

#include <QLibrary>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr const char* kName = "20261215_070102_345.mp4";
constexpr int kCamera = 0;

// people.mp4 written as fragmented MP4, as the plug-in writes clips.
bool writeFragmented(const QString& path) {
    return zkvtest::runFileToFile("filesrc name=in ! qtdemux ! h264parse ! mp4mux fragment-duration=1000 ! "
                                  "filesink name=out",
                                  zkvtest::mediaPath("people.mp4"), path, 30);
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

long long nowNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Names the hand-over gives, without repairing anything.
QStringList handedOver(const QString& folder, long long beforeNs) {
    QStringList names;
    handOverClipLeftovers(folder.toStdString(), beforeNs,
                          [&](const std::string& part, const std::string& clip) {
                              names << QFileInfo(QString::fromStdString(part)).fileName() + " -> " +
                                           QFileInfo(QString::fromStdString(clip)).fileName();
                              return true;
                          });
    return names;
}
} // namespace

class TestClipLeftovers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void killedClipIsKeptRemovedOrSetAside_data();
    void killedClipIsKeptRemovedOrSetAside();
    void onlyOwnPartsFromBeforeTheRunGo();

private:
    // Hands folder's leftovers to the plug-in, as the first camera to answer does.
    int handOver(const QString& folder) {
        return handOverClipLeftovers(folder.toStdString(), nowNs(),
                                     [this](const std::string& part, const std::string& clip) {
                                         return mRepair(part.c_str(), clip.c_str(), kCamera);
                                     });
    }

    RepairClipFunc mRepair = nullptr;
    QTemporaryDir mTemp;
    QByteArray mWhole;
};

void TestClipLeftovers::initTestCase() {
    gst_init(nullptr, nullptr);
    QVERIFY(mTemp.isValid());
    // The plug-in repairs, as in the program.
    QLibrary plugin(QCoreApplication::applicationDirPath() + "/simulate/libmonitorSimulate.so");
    mRepair = reinterpret_cast<RepairClipFunc>(plugin.resolve(kRepairClipName));
    QVERIFY(mRepair);
    const QString whole = mTemp.filePath("whole.mp4");
    QVERIFY(writeFragmented(whole));
    QFile file(whole);
    QVERIFY(file.open(QIODevice::ReadOnly));
    mWhole = file.readAll();
    QVERIFY(mWhole.size() > 500000);
}

void TestClipLeftovers::killedClipIsKeptRemovedOrSetAside_data() {
    QTest::addColumn<QByteArray>("bytes"); // what the killed writer left
    QTest::addColumn<bool>("blocked");     // the clip cannot be written anew in the folder
    QTest::addColumn<QString>("outcome");  // the one file the folder then holds, if any
    const QByteArray whole = mWhole;
    QTest::newRow("cut in a fragment") << whole.left(whole.size() * 6 / 10) << false << QString(kName);
    QTest::newRow("cut in the header") << whole.left(400) << false << QString();
    // Begins like a fragment and holds no movie after it.
    QTest::newRow("damaged") << QByteArray("\0\0\0\x08moof", 8) + QByteArray(100000, 'x') << false
                             << QString(kName) + kClipBrokenSuffix;
    // Not the part file's fault: it stays for the next start.
    QTest::newRow("no room to write it anew")
        << whole.left(whole.size() * 6 / 10) << true << QString(kName) + kClipPartSuffix;
}

void TestClipLeftovers::killedClipIsKeptRemovedOrSetAside() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, blocked);
    QFETCH(QString, outcome);
    QTemporaryDir folder;
    const QString part = folder.filePath(QString(kName) + kClipPartSuffix);
    QVERIFY(writeFile(part, bytes));
    QVERIFY(chmod(part.toLocal8Bit().constData(), 0640) == 0);
    if (blocked) QVERIFY(QDir().mkdir(folder.filePath(QString(kName) + ".repair")));
    zkvtest::LogCapture log;
    QCOMPARE(handOver(folder.path()), 1);
    // The plug-in's clip thread does the work, each outcome with its line; nothing waited.
    const auto said = [&] { return (log.texts(zkv::LK_NOTICE) + log.texts(zkv::LK_FAILURE)).filter(kName); };
    QTRY_VERIFY_WITH_TIMEOUT(!said().isEmpty(), 40000);
    QCOMPARE(said().size(), 1);
    const QStringList left = QDir(folder.path()).entryList(QDir::Files);
    QCOMPARE(left, outcome.isEmpty() ? QStringList() : QStringList{outcome});
    if (outcome.endsWith(kClipBrokenSuffix) || blocked) {
        QCOMPARE(log.texts(zkv::LK_FAILURE).filter(kName).size(), 1);
        // Kept as it was; a part file set aside is not tried again, one that was not at fault is.
        QFile kept(folder.filePath(outcome));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), bytes);
        QCOMPARE(handedOver(folder.path(), nowNs()).size(), blocked ? 1 : 0);
        return;
    }
    if (outcome.isEmpty()) return;
    // An ordinary MP4 now, as private as its part file: its length is known, and it plays to
    // its last whole picture.
    const QString clip = folder.filePath(kName);
    struct stat st {};
    QVERIFY(stat(clip.toLocal8Bit().constData(), &st) == 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0640));
    const double seconds = zkvtest::discoveredSeconds(clip);
    QVERIFY2(seconds > 10 && seconds < 20, qPrintable(QString::number(seconds)));
    bool ok = false;
    const std::vector<cv::Mat> pictures = zkvtest::decodeThumbnails(clip, ok);
    QVERIFY(ok);
    QVERIFY2(pictures.size() >= 100, qPrintable(QString::number(pictures.size())));
}

// Foreign names, links, set-aside clips and part files written during this run (clips being
// written now) are never handed over.
void TestClipLeftovers::onlyOwnPartsFromBeforeTheRunGo() {
    QTemporaryDir folder;
    const QString target = mTemp.filePath("elsewhere.mp4");
    QVERIFY(writeFile(target, mWhole));
    const QString old = "20261215_070102_100.mp4";
    for (const QString& name : {old + kClipPartSuffix, QString("holiday.mp4.part"), old + ".part.bak",
                                QString("20261215_070102_200.mp4") + kClipBrokenSuffix})
        QVERIFY(writeFile(folder.filePath(name), "x"));
    QVERIFY(symlink(target.toLocal8Bit().constData(),
                    folder.filePath(QString(kName) + kClipPartSuffix).toLocal8Bit().constData()) == 0);
    const long long runStart = nowNs();
    QVERIFY(writeFile(folder.filePath(QString("20261215_070102_300.mp4") + kClipPartSuffix), "x"));
    QCOMPARE(handedOver(folder.path(), runStart), QStringList{old + kClipPartSuffix + " -> " + old});
    QCOMPARE(QFileInfo(target).size(), qint64(mWhole.size()));
    // Not a folder at all: nothing happens.
    QCOMPARE(handedOver(target, nowNs()), QStringList());
}

QTEST_GUILESS_MAIN(TestClipLeftovers)
#include "tst_ClipLeftovers.moc"

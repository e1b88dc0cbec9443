// Part files a killed run left in a clip folder: kept when they play, removed when they hold no
// picture; other files and links left alone.
#include "clips/TClipLeftovers.h"

#include "TClipCheck.h"
#include "TestSupport.h"

#include <QLibrary>
#include <QtTest>

#include <unistd.h>

namespace {
constexpr const char* kName = "20261215_070102_345.mp4";

// people.mp4 written as fragmented MP4, as the plug-in writes clips.
bool writeFragmented(const QString& path) {
    return zkvtest::runFileToFile("filesrc name=in ! qtdemux ! h264parse ! mp4mux fragment-duration=1000 ! "
                                  "filesink name=out",
                                  zkvtest::mediaPath("people.mp4"), path, 30);
}
} // namespace

class TestClipLeftovers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void killedClipIsKeptOrRemoved_data();
    void killedClipIsKeptOrRemoved();
    void othersAndLinksLeftAlone();

private:
    int finish(const QString& folder) {
        return finishClipLeftovers(folder.toStdString(),
                                   [this](const std::string& part, const std::string& clip) {
                                       return mRepair(part.c_str(), clip.c_str());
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

void TestClipLeftovers::killedClipIsKeptOrRemoved_data() {
    QTest::addColumn<double>("share"); // of the whole file the killed writer had written
    QTest::addColumn<bool>("kept");
    QTest::newRow("cut in a fragment") << 0.6 << true;
    QTest::newRow("cut in the header") << 0.0003 << false;
}

void TestClipLeftovers::killedClipIsKeptOrRemoved() {
    QFETCH(double, share);
    QFETCH(bool, kept);
    QTemporaryDir folder;
    const QString clip = folder.filePath(kName);
    QFile part(clip + kClipPartSuffix);
    QVERIFY(part.open(QIODevice::WriteOnly));
    QVERIFY(part.write(mWhole.left(int(mWhole.size() * share))) > 0);
    part.close();
    zkvtest::LogCapture log;
    QCOMPARE(finish(folder.path()), 1);
    QVERIFY(!part.exists());
    QCOMPARE(QFile::exists(clip), kept);
    QCOMPARE(log.texts(zkv::LK_NOTICE).filter(kName).size(), 1);
    QVERIFY(!QFile::exists(clip + ".repair"));
    if (!kept) return;
    // An ordinary MP4 now: its length is known, and it plays to its last whole picture.
    const double seconds = zkvtest::discoveredSeconds(clip);
    QVERIFY2(seconds > 10 && seconds < 20, qPrintable(QString::number(seconds)));
    bool ok = false;
    const std::vector<cv::Mat> pictures = zkvtest::decodeThumbnails(clip, ok);
    QVERIFY(ok);
    QVERIFY2(pictures.size() >= 100, qPrintable(QString::number(pictures.size())));
}

void TestClipLeftovers::othersAndLinksLeftAlone() {
    QTemporaryDir folder;
    const QString target = mTemp.filePath("elsewhere.mp4");
    QFile elsewhere(target);
    QVERIFY(elsewhere.open(QIODevice::WriteOnly) && elsewhere.write(mWhole) > 0);
    elsewhere.close();
    const QString foreign = folder.filePath("holiday.mp4.part");
    QVERIFY(QFile::copy(target, foreign));
    // A link under a clip's part name is not followed: the file it points to stays.
    QVERIFY(symlink(target.toLocal8Bit().constData(),
                    folder.filePath(QString(kName) + kClipPartSuffix).toLocal8Bit().constData()) == 0);
    finish(folder.path());
    QVERIFY(QFile::exists(foreign));
    QCOMPARE(QFileInfo(target).size(), qint64(mWhole.size()));
    QVERIFY(!QFileInfo(folder.filePath(kName)).isSymLink());
    // Not a folder at all: nothing happens.
    QCOMPARE(finish(target), 0);
}

QTEST_GUILESS_MAIN(TestClipLeftovers)
#include "tst_ClipLeftovers.moc"

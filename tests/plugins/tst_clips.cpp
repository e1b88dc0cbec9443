// Event clips recorded by the real plug-ins from a file and from an RTSP server on 127.0.0.1.

#include "TTestRtspServer.h"

#include "TClipCheck.h"
#include "TPluginLibrary.h"
#include "TestSupport.h"

#include <cameraClipApi.h>

#include <QtTest>

#include <ctime>

namespace {
constexpr int kPreSeconds = 2;
constexpr int kLongPreSeconds = 10;
constexpr int kFps = 10; // people.mp4
constexpr int kGop = 10; // a key frame every second

struct TClipPlugin : TPluginLibrary {
    bool loadClips(const QString& file) {
        if (!load(file)) return false;
        QLibrary library(file);
        keep = reinterpret_cast<KeepClipPrerollFunc>(library.resolve(kKeepClipPrerollName));
        start = reinterpret_cast<StartClipFunc>(library.resolve(kStartClipName));
        end = reinterpret_cast<EndClipFunc>(library.resolve(kEndClipName));
        return keep && start && end;
    }
    KeepClipPrerollFunc keep = nullptr;
    StartClipFunc start = nullptr;
    EndClipFunc end = nullptr;
};

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}
} // namespace

class TestClips : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void recordsAroundTheEntry_data();
    void recordsAroundTheEntry();
    void nextClipFollowsOnAKeyFrame();
    void noClipBridgesAStreamRestart();
    void unwritableFolderRefusesTheClip();

private:
    TClipPlugin& plugin(bool rtsp) { return rtsp ? mRtsp : mFile; }
    void play(bool rtsp, TTestRtspServer& server);
    void verifyRunOfSource(const std::vector<cv::Mat>& clip, size_t checked);

    QTemporaryDir mTemp;
    QString mPeople;
    TClipPlugin mFile;
    TClipPlugin mRtsp;
    std::vector<cv::Mat> mSource;
};

void TestClips::initTestCase() {
    qunsetenv("DISPLAY");
    gst_init(nullptr, nullptr);
    QVERIFY(mTemp.isValid());
    const QString bin = QCoreApplication::applicationDirPath();
    QVERIFY2(mFile.loadClips(bin + "/simulate/libmonitorSimulate.so"), qPrintable(mFile.errorString()));
    // The RTSP plug-in finds its URL template beside it.
    const QString folder = mTemp.filePath("Ahua");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::copy(bin + "/Ahua/libMonitorAhua.so", folder + "/libMonitorAhua.so"));
    QFile config(folder + "/camera.json");
    QVERIFY(config.open(QIODevice::WriteOnly) && config.write("{ \"url\": \"rtsp://{ip}/test\" }") > 0);
    config.close();
    QVERIFY2(mRtsp.loadClips(folder + "/libMonitorAhua.so"), qPrintable(mRtsp.errorString()));
    mPeople = mTemp.filePath("people keyed.mp4");
    QVERIFY(zkvtest::makeKeyedPeopleClip(zkvtest::mediaPath("people.mp4"), mPeople, kGop));
    bool ok = false;
    mSource = zkvtest::decodeThumbnails(mPeople, ok);
    QVERIFY(ok && mSource.size() > 150);
}

void TestClips::cleanup() {
    for (TClipPlugin* p : {&mFile, &mRtsp}) {
        p->end(0);
        p->keep(-1, 0);
        p->closePlay(0);
    }
}

void TestClips::play(bool rtsp, TTestRtspServer& server) {
    if (rtsp) {
        server.setClip(mPeople);
        QVERIFY(server.start());
        const QByteArray ip = server.address().toUtf8();
        QVERIFY(mRtsp.realPlay("", "", ip.constData(), 0, 0, 0, 0));
    } else {
        zkv::APPaddOrSetParamString("SimulateVidio0", mPeople.toStdString());
        QVERIFY(mFile.realPlay("", "", "", 0, 0, 0, 0));
    }
}

void TestClips::recordsAroundTheEntry_data() {
    QTest::addColumn<bool>("rtsp");
    QTest::newRow("file") << false;
    QTest::newRow("rtsp") << true;
}

// The clip holds the pre-roll from a key frame, then what came until it ended: the camera's own
// pictures, one after another, decodable to the end.
void TestClips::recordsAroundTheEntry() {
    QFETCH(bool, rtsp);
    TClipPlugin& p = plugin(rtsp);
    TTestRtspServer server;
    play(rtsp, server);
    QVERIFY(p.keep(kPreSeconds, 0));
    // The pre-roll plus more than one key-frame interval.
    QVERIFY(p.collectFrames(0, (kPreSeconds + 2) * 1000) > 20);
    const QString file = mTemp.filePath(QString("entry-%1.mp4").arg(rtsp));
    const double entry = monotonicSeconds();
    QVERIFY(p.start(file.toLocal8Bit().constData(), kPreSeconds, 0));
    QVERIFY(QFile::exists(file + kClipPartSuffix));
    p.collectFrames(0, 2000);
    QVERIFY(p.end(0));
    const double recorded = monotonicSeconds() - entry;
    QVERIFY(zkvtest::waitForClip(file, 10000));

    const double seconds = zkvtest::discoveredSeconds(file);
    // Starts at a key frame no later than the pre-roll before the entry, and not a whole
    // key-frame interval earlier than needed.
    QVERIFY2(seconds >= kPreSeconds + recorded - 0.3 && seconds <= kPreSeconds + recorded + 1.5,
             qPrintable(QString("%1 s, recorded %2 s").arg(seconds).arg(recorded)));
    bool ok = false;
    const std::vector<cv::Mat> clip = zkvtest::decodeThumbnails(file, ok);
    QVERIFY(ok);
    QVERIFY2(std::abs(int(clip.size()) - int(seconds * kFps)) <= 2, qPrintable(QString::number(clip.size())));
    verifyRunOfSource(clip, clip.size());
}

// The first `checked` pictures of clip are pictures of the source, one after another.
void TestClips::verifyRunOfSource(const std::vector<cv::Mat>& clip, size_t checked) {
    const int broken = zkvtest::runBreak(mSource, clip, checked);
    QVERIFY2(broken < 0,
             qPrintable(QString("picture %1 of %2 does not follow").arg(broken).arg(clip.size())));
}

// The camera reboots mid-clip: the running clip ends with the last picture before the outage,
// and a clip whose pre-roll would reach back across the outage begins after it. No clip joins
// the two sides as if no time had passed between them.
void TestClips::noClipBridgesAStreamRestart() {
    TTestRtspServer server;
    play(true, server);
    const int port = server.port();
    QVERIFY(mRtsp.keep(kLongPreSeconds, 0));
    QVERIFY(mRtsp.collectFrames(0, 3000) > 20);
    const QString before = mTemp.filePath("before-outage.mp4");
    const double entry = monotonicSeconds();
    QVERIFY(mRtsp.start(before.toLocal8Bit().constData(), kPreSeconds, 0));
    mRtsp.collectFrames(0, 1500);
    server.stop();
    const double lost = monotonicSeconds();
    QVERIFY(mRtsp.waitForStatus(0, false, 12000));
    QVERIFY(server.start(port));
    QVERIFY(mRtsp.waitForStatus(0, true, 20000));
    const double back = monotonicSeconds();
    QVERIFY(mRtsp.collectFrames(0, 2500) > 10);
    const QString after = mTemp.filePath("after-outage.mp4");
    QVERIFY(mRtsp.start(after.toLocal8Bit().constData(), kLongPreSeconds, 0));
    mRtsp.collectFrames(0, 1000);
    QVERIFY(mRtsp.end(0));
    const double ended = monotonicSeconds();

    struct TCase {
        QString file;
        double longest;   // seconds
        size_t uncertain; // last pictures the outage may have cut
    };
    for (const TCase& c :
         {TCase{before, kPreSeconds + 1.5 + lost - entry, 1}, TCase{after, ended - back + 1.5, 0}}) {
        QVERIFY(zkvtest::waitForClip(c.file, 10000));
        const double seconds = zkvtest::discoveredSeconds(c.file);
        QVERIFY2(seconds > 1 && seconds <= c.longest,
                 qPrintable(QString("%1: %2 s, at most %3 s").arg(c.file).arg(seconds).arg(c.longest)));
        bool ok = false;
        const std::vector<cv::Mat> clip = zkvtest::decodeThumbnails(c.file, ok);
        QVERIFY(ok && clip.size() > c.uncertain);
        verifyRunOfSource(clip, clip.size() - c.uncertain);
        if (QTest::currentTestFailed()) return;
    }
}

// A clip started while one runs (the longest clip reached, the person still there) ends the
// first and begins at the newest key frame: both are whole files.
void TestClips::nextClipFollowsOnAKeyFrame() {
    TTestRtspServer unused;
    play(false, unused);
    QVERIFY(mFile.keep(kPreSeconds, 0));
    mFile.collectFrames(0, 1500);
    const QString firstFile = mTemp.filePath("first.mp4");
    const QString nextFile = mTemp.filePath("next.mp4");
    QVERIFY(mFile.start(firstFile.toLocal8Bit().constData(), kPreSeconds, 0));
    mFile.collectFrames(0, 1500);
    QVERIFY(mFile.start(nextFile.toLocal8Bit().constData(), 0, 0));
    mFile.collectFrames(0, 1500);
    QVERIFY(mFile.end(0));
    QVERIFY(!mFile.end(0));
    for (const QString& file : {firstFile, nextFile}) {
        QVERIFY(zkvtest::waitForClip(file, 10000));
        bool ok = false;
        const std::vector<cv::Mat> clip = zkvtest::decodeThumbnails(file, ok);
        QVERIFY2(ok && clip.size() >= 10, qPrintable(file));
        QVERIFY(zkvtest::findPicture(mSource, clip.front()) >= 0);
    }
}

// A clip that cannot be written is refused with one message; play and the next clip go on.
void TestClips::unwritableFolderRefusesTheClip() {
    TTestRtspServer unused;
    play(false, unused);
    QVERIFY(mFile.keep(kPreSeconds, 0));
    mFile.collectFrames(0, 1000);
    zkvtest::LogCapture log;
    QVERIFY(!mFile.start(mTemp.filePath("missing/folder.mp4").toLocal8Bit().constData(), kPreSeconds, 0));
    const QStringList failures = log.texts(zkv::LK_FAILURE);
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures[0].contains("camera1") && failures[0].contains("missing/folder.mp4"),
             qPrintable(failures[0]));
    QVERIFY(mFile.getCameraStatus(0));
    QVERIFY(mFile.collectFrames(0, 500) > 0);
    const QString file = mTemp.filePath("after.mp4");
    QVERIFY(mFile.start(file.toLocal8Bit().constData(), 0, 0));
    mFile.collectFrames(0, 1000);
    QVERIFY(mFile.end(0));
    QVERIFY(zkvtest::waitForClip(file, 10000));
}

QTEST_GUILESS_MAIN(TestClips)
#include "tst_clips.moc"

// A network camera that reboots in the middle of a visit: the clip being written ends with the
// last picture before the outage, and the visit goes on in a new clip once the camera is back,
// although the person was still "there" by the clip settings. No clip joins the two sides of
// the outage. The camera is an RTSP server in this process on 127.0.0.1.
#include "TTestRtspServer.h" // GLib before Qt

#include "FaultSupport.h"
#include "TBinCopy.h"
#include "TClipCheck.h"

#include <QTemporaryDir>
#include <QtTest>

using zkvtest::MonitorProcess;

namespace {
// Longer than the test waits for the visit's second clip: only the outage may end the first.
constexpr int kPostSeconds = 60;

QStringList clipFiles(const MonitorProcess& monitor) {
    return QDir(monitor.monitorDir() + "/camera1/clips").entryList(QDir::Files, QDir::Name);
}

// Waits for the clip being written to have a few whole fragments.
bool waitForFragments(const MonitorProcess& monitor) {
    return zkvfaults::waitFor(
        [&] {
            const QStringList parts = clipFiles(monitor).filter(kClipPartSuffix);
            return !parts.isEmpty() &&
                   QFileInfo(monitor.monitorDir() + "/camera1/clips/" + parts.back()).size() > 500000;
        },
        30000);
}
} // namespace

class TestClipReboot : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void rebootMidVisitEndsTheClipAndStartsAnother();

private:
    QTemporaryDir mTemp;
    QString mPeople;
    std::vector<cv::Mat> mSource;
};

void TestClipReboot::initTestCase() {
    gst_init(nullptr, nullptr);
    QVERIFY(mTemp.isValid());
    mPeople = mTemp.filePath("people.mp4");
    QVERIFY(zkvtest::makeKeyedPeopleClip(zkvtest::mediaPath("people.mp4"), mPeople, 10));
    bool ok = false;
    mSource = zkvtest::decodeThumbnails(mPeople, ok);
    QVERIFY(ok && mSource.size() > 150);
}

void TestClipReboot::rebootMidVisitEndsTheClipAndStartsAnother() {
    QTemporaryDir home;
    zkvfaults::TBinCopy bin(home.path() + "/bin", {"Ahua"});
    QVERIFY(bin.isValid());
    QVERIFY(bin.linkFromBin("Ahua/libMonitorAhua.so"));
    QVERIFY(zkvfaults::writeFile(bin.path("Ahua/camera.json"), "{ \"url\": \"rtsp://{ip}/test\" }"));
    TTestRtspServer camera;
    camera.setClip(mPeople);
    QVERIFY(camera.start());
    const int port = camera.port();

    MonitorProcess monitor(home.path(), false);
    monitor.process().setProgram(bin.program());
    const QJsonObject settings{
        {"cameraType", 1},
        {"cameraCnt", 1},
        {"isSaveDetectePic", false},
        {"camera1",
         QJsonObject{
             {"needDetecte", true}, {"ConfThresh", 0.3}, {"IP", camera.address()}, {"AgreementType", 0}}},
        {"clips", QJsonObject{{"enabled", true}, {"preSeconds", 2}, {"postSeconds", kPostSeconds}}}};
    QVERIFY(zkvfaults::writeSettings(monitor.monitorDir(), settings));
    zkvtest::StatusBlockView::removeBlock();
    zkvfaults::TOutput output(monitor, home.path() + "/output.txt");
    QVERIFY(monitor.start());
    QVERIFY2(waitForFragments(monitor), qPrintable(output.text()));

    camera.stop();
    QVERIFY2(monitor.waitForLog("camera1 clip written: ", 20000), qPrintable(output.text()));
    QVERIFY(camera.start(port));
    QVERIFY2(zkvfaults::waitFor([&] { return clipFiles(monitor).size() == 2; }, 40000),
             qPrintable(output.text()));
    QVERIFY2(waitForFragments(monitor), qPrintable(output.text()));
    QVERIFY2(monitor.stop(), qPrintable(output.text()));

    const QStringList files = clipFiles(monitor);
    QCOMPARE(files.size(), 2);
    for (const QString& file : files) {
        QVERIFY2(file.endsWith(".mp4"), qPrintable(file));
        bool ok = false;
        const std::vector<cv::Mat> clip =
            zkvtest::decodeThumbnails(monitor.monitorDir() + "/camera1/clips/" + file, ok);
        QVERIFY(ok && clip.size() >= 10);
        // The outage may have cut the first clip's last picture short.
        const int broken = zkvtest::runBreak(mSource, clip, clip.size() - 1);
        QVERIFY2(broken < 0,
                 qPrintable(
                     QString("%1: picture %2 of %3 does not follow").arg(file).arg(broken).arg(clip.size())));
    }
}

QTEST_GUILESS_MAIN(TestClipReboot)
#include "tst_ClipReboot.moc"

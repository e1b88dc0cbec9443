// Event clips of the real program: a clip around a visit is a whole file after a normal quit,
// and a killed program leaves no broken one: its next start keeps what plays.
#include "FaultSupport.h"
#include "TClipCheck.h"

#include <QTemporaryDir>
#include <QtTest>

using zkvtest::MonitorProcess;

namespace {

QStringList clipFiles(const MonitorProcess& monitor) {
    return QDir(monitor.monitorDir() + "/camera1/clips").entryList(QDir::Files, QDir::Name);
}

// Waits for the first clip to be under way.
bool waitForClipStart(const MonitorProcess& monitor) {
    return zkvfaults::waitFor([&] { return !clipFiles(monitor).isEmpty(); }, 60000);
}
} // namespace

class TestKilledClip : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void clipOfAVisitIsWhole();
    void killedRunLeavesNoBrokenClip();

private:
    bool startWithClips(MonitorProcess& monitor);
    void verifyPlayable(const QString& file);

    QTemporaryDir mTemp;
    QString mPeople;
};

void TestKilledClip::initTestCase() {
    gst_init(nullptr, nullptr);
    QVERIFY(mTemp.isValid());
    mPeople = mTemp.filePath("people.mp4");
    QVERIFY(zkvtest::makeKeyedPeopleClip(zkvtest::mediaPath("people.mp4"), mPeople, 10));
}

bool TestKilledClip::startWithClips(MonitorProcess& monitor) {
    QJsonObject settings = zkvfaults::simSettings({mPeople});
    settings["isSaveDetectePic"] = false;
    settings["clips"] =
        QJsonObject{{"enabled", true}, {"preSeconds", 2}, {"postSeconds", 1}, {"maxSeconds", 60}};
    zkvtest::StatusBlockView::removeBlock();
    return zkvfaults::writeSettings(monitor.monitorDir(), settings) && monitor.start();
}

void TestKilledClip::verifyPlayable(const QString& file) {
    const double seconds = zkvtest::discoveredSeconds(file);
    QVERIFY2(seconds > 1, qPrintable(QString("%1: %2 s").arg(file).arg(seconds)));
    bool ok = false;
    const std::vector<cv::Mat> pictures = zkvtest::decodeThumbnails(file, ok);
    QVERIFY2(ok && pictures.size() >= 10,
             qPrintable(QString("%1: %2 pictures").arg(file).arg(pictures.size())));
}

// People are in view from the start: a clip starts, and the quit closes it as a whole file.
void TestKilledClip::clipOfAVisitIsWhole() {
    QTemporaryDir home;
    MonitorProcess monitor(home.path(), false);
    zkvfaults::TOutput output(monitor, home.path() + "/output.txt");
    QVERIFY(startWithClips(monitor));
    QVERIFY2(waitForClipStart(monitor), qPrintable(output.text()));
    QThread::msleep(3000);
    QVERIFY2(monitor.stop(), qPrintable(output.text()));
    const QStringList files = clipFiles(monitor);
    QCOMPARE(files.size(), 1);
    QVERIFY2(files[0].endsWith(".mp4") && files[0].size() == 23, qPrintable(files[0]));
    QCOMPARE(monitor.logText().count("camera1 clip written: "), 1);
    QVERIFY(monitor.logText().contains("camera1 clip written: " + monitor.monitorDir() + "/camera1/clips/" +
                                       files[0]));
    const QString clip = monitor.monitorDir() + "/camera1/clips/" + files[0];
    verifyPlayable(clip);
    // A video of people is the monitor's data like its pictures: not for every user.
    QVERIFY(!(QFile::permissions(clip) & (QFile::ReadOther | QFile::WriteOther)));
}

void TestKilledClip::killedRunLeavesNoBrokenClip() {
    QTemporaryDir home;
    MonitorProcess monitor(home.path(), false);
    zkvfaults::TOutput output(monitor, home.path() + "/output.txt");
    QVERIFY(startWithClips(monitor));
    QVERIFY2(waitForClipStart(monitor), qPrintable(output.text()));
    QThread::msleep(3500); // some whole fragments
    monitor.process().kill();
    QVERIFY(monitor.waitForExit(10000));
    const QStringList left = clipFiles(monitor);
    QCOMPARE(left.size(), 1);
    QVERIFY2(left[0].endsWith(".mp4.part"), qPrintable(left[0]));

    QVERIFY(startWithClips(monitor));
    QVERIFY2(monitor.waitForLog("clip of an unclean end kept", 60000), qPrintable(output.text()));
    QVERIFY2(monitor.stop(), qPrintable(output.text()));
    const QStringList files = clipFiles(monitor);
    QVERIFY(files.contains(left[0].chopped(5)));
    for (const QString& file : files) {
        QVERIFY2(file.endsWith(".mp4"), qPrintable(file));
        verifyPlayable(monitor.monitorDir() + "/camera1/clips/" + file);
        QVERIFY(!(QFile::permissions(monitor.monitorDir() + "/camera1/clips/" + file) & QFile::ReadOther));
    }
}

QTEST_GUILESS_MAIN(TestKilledClip)
#include "tst_KilledClip.moc"

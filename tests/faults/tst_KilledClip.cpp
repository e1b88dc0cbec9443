// Event clips of the real program: a clip around a visit is a whole file after a normal quit,
// and a killed program leaves no broken one: its next start keeps what plays, after the camera
// answers, and a stop while it does so is prompt and loses nothing.
#include "FaultSupport.h"
#include "TClipCheck.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using zkvtest::MonitorProcess;
using zkvtest::StatusBlockView;

namespace {
constexpr int kLeftovers = 40;

QStringList clipFiles(const MonitorProcess& monitor) {
    return QDir(monitor.monitorDir() + "/camera1/clips").entryList(QDir::Files, QDir::Name);
}

// Waits for the first clip to be under way.
bool waitForClipStart(const MonitorProcess& monitor) {
    return zkvfaults::waitFor([&] { return !clipFiles(monitor).isEmpty(); }, 60000);
}

// Waits until the clip being written holds at least count whole fragments (one a second).
bool waitForFragments(const MonitorProcess& monitor, int count) {
    return zkvfaults::waitFor(
        [&] {
            const QStringList files = clipFiles(monitor);
            if (files.isEmpty()) return false;
            QFile part(monitor.monitorDir() + "/camera1/clips/" + files.last());
            // A fragment is whole once the next one begins.
            return part.open(QIODevice::ReadOnly) && part.readAll().count("moof") > count;
        },
        60000);
}
} // namespace

class TestKilledClip : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void clipOfAVisitIsWhole();
    void killedRunLeavesNoBrokenClip();
    void stopDuringRepairsIsPromptAndLosesNothing();

private:
    bool startWithClips(MonitorProcess& monitor);
    void verifyPlayable(const QString& file);

    QTemporaryDir mTemp;
    QString mPeople;
    QString mFragmented;
};

void TestKilledClip::initTestCase() {
    gst_init(nullptr, nullptr);
    QVERIFY(mTemp.isValid());
    mPeople = mTemp.filePath("people.mp4");
    QVERIFY(zkvtest::makeKeyedPeopleClip(zkvtest::mediaPath("people.mp4"), mPeople, 10));
    // What a writer killed at the end of a 20 s clip leaves.
    mFragmented = mTemp.filePath("fragmented.mp4");
    QVERIFY(zkvtest::runFileToFile("filesrc name=in ! qtdemux ! h264parse ! mp4mux fragment-duration=1000 ! "
                                   "filesink name=out",
                                   mPeople, mFragmented, 60));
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
    QVERIFY2(waitForFragments(monitor, 2), qPrintable(output.text()));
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
    QVERIFY2(waitForFragments(monitor, 2), qPrintable(output.text()));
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
        const QString path = monitor.monitorDir() + "/camera1/clips/" + file;
        // The repair comes once the camera answers, so this run's own clip may be short.
        if (file == left[0].chopped(5))
            verifyPlayable(path);
        else
            QVERIFY2(zkvtest::discoveredSeconds(path) > 0, qPrintable(path));
        QVERIFY(!(QFile::permissions(path) & QFile::ReadOther));
    }
}

// Many part files of a killed run: they are repaired only once the camera answers, and a stop
// in the middle ends within 5 s, with running 0; every one is a clip or still a part file, and
// the next start (the instance lock is free again) repairs the rest.
void TestKilledClip::stopDuringRepairsIsPromptAndLosesNothing() {
    QTemporaryDir home;
    MonitorProcess monitor(home.path(), false);
    zkvfaults::TOutput output(monitor, home.path() + "/output.txt");
    const QString folder = monitor.monitorDir() + "/camera1/clips/";
    QVERIFY(QDir().mkpath(folder));
    QStringList clips;
    for (int i = 0; i < kLeftovers; ++i) {
        clips << QString("20250101_08%1%2_000.mp4")
                     .arg(i / 10, 2, 10, QChar('0'))
                     .arg(i % 10, 2, 10, QChar('0'));
        QVERIFY(QFile::copy(mFragmented, folder + clips.back() + kClipPartSuffix));
    }
    const auto settled = [&] {
        return std::all_of(clips.begin(), clips.end(), [&](const QString& clip) {
            return QFile::exists(folder + clip) != QFile::exists(folder + clip + kClipPartSuffix);
        });
    };

    QVERIFY(startWithClips(monitor));
    StatusBlockView block;
    QVERIFY(zkvfaults::waitFor([&] { return block.open(); }, 20000));
    QVERIFY2(monitor.waitForLog("clip of an unclean end kept", 60000), qPrintable(output.text()));
    QCOMPARE(block.running(0), 1);
    QElapsedTimer clock;
    clock.start();
    QVERIFY2(monitor.stop(5000), qPrintable(output.text()));
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString("%1 ms").arg(clock.elapsed())));
    QCOMPARE(block.running(0), 0);
    QVERIFY(settled());
    const QStringList aside = QDir(folder).entryList({"*.broken", "*.repair"}, QDir::Files);
    QVERIFY2(aside.isEmpty(), qPrintable(aside.join(' ')));

    QVERIFY(startWithClips(monitor));
    QVERIFY2(zkvfaults::waitFor(
                 [&] {
                     return std::all_of(clips.begin(), clips.end(),
                                        [&](const QString& clip) { return QFile::exists(folder + clip); });
                 },
                 90000),
             qPrintable(output.text()));
    QVERIFY2(monitor.stop(), qPrintable(output.text()));
    QVERIFY(settled());
    for (const QString& clip : clips)
        QVERIFY2(zkvtest::discoveredSeconds(folder + clip) > 10, qPrintable(clip));
}

QTEST_GUILESS_MAIN(TestKilledClip)
#include "tst_KilledClip.moc"

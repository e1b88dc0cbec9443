// A simulated camera's video file deleted while it plays. On Linux the open file stays
// readable until it is closed, so the camera plays on, also past the clip's end (the loop
// seeks in the open file). Only the next open fails, with the plug-in's and the control
// thread's messages, while the other camera goes on.
#include "FaultSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using zkvtest::MonitorProcess;
using zkvtest::StatusBlockView;

namespace {
const int kClipMs = 20000; // length of people.mp4
}

class TestVideoDeleted : public QObject {
    Q_OBJECT
private slots:
    void deletedWhilePlayingThenMissingAtNextStart();
};

void TestVideoDeleted::deletedWhilePlayingThenMissingAtNextStart() {
    QTemporaryDir home;
    const QString clip = home.path() + "/clip.mp4";
    QVERIFY(QFile::copy(zkvtest::mediaPath("people.mp4"), clip));
    MonitorProcess monitor(home.path(), false);
    QVERIFY(zkvfaults::writeSettings(monitor.monitorDir(),
                                     zkvfaults::simSettings({clip, zkvtest::mediaPath("no_people.mp4")})));
    const QByteArray settingsBefore = zkvfaults::readFile(monitor.monitorDir() + "/config.xml");
    StatusBlockView::removeBlock();
    zkvfaults::TOutput output(monitor, home.path() + "/output.txt");

    QVERIFY(monitor.start());
    StatusBlockView block;
    QVERIFY2(zkvfaults::waitUntilDetecting(block, {0, 1}), qPrintable(output.text()));
    QElapsedTimer playing;
    playing.start();
    QVERIFY(QFile::remove(clip));
    QThread::msleep(quint64(std::max<qint64>(0, kClipMs + 2000 - playing.elapsed())));
    QVERIFY2(zkvfaults::detectionGoesOn(block, 0), qPrintable(output.text()));
    QVERIFY(zkvfaults::detectionGoesOn(block, 1));
    QVERIFY(!output.text().contains("camera1 stopped playing"));
    QVERIFY2(monitor.stop(), qPrintable(output.text()));

    // The next start finds no file.
    QVERIFY(monitor.start());
    QVERIFY2(output.waitFor("camera1 realPlay failed"), qPrintable(output.text()));
    QVERIFY(output.text().contains("camera1 cannot play " + clip));
    QVERIFY(zkvfaults::waitUntilDetecting(block, {1}));
    QVERIFY(zkvfaults::detectionGoesOn(block, 1));
    QCOMPARE(block.running(0), 0);
    QVERIFY2(monitor.stop(), qPrintable(output.text()));
    QCOMPARE(zkvfaults::readFile(monitor.monitorDir() + "/config.xml"), settingsBefore);
}

QTEST_GUILESS_MAIN(TestVideoDeleted)
#include "tst_VideoDeleted.moc"

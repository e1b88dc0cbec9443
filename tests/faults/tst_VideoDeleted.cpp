// A simulated camera's video file deleted while it plays counts as a camera that went away:
// the camera is blind (running 0) while the other goes on, and plays again once the file is
// back. A file missing at start is picked up the same way.
#include "FaultSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using zkvtest::MonitorProcess;
using zkvtest::StatusBlockView;

class TestVideoDeleted : public QObject {
    Q_OBJECT
private slots:
    void deletedWhilePlayingThenMissingAtNextStart();
};

void TestVideoDeleted::deletedWhilePlayingThenMissingAtNextStart() {
    QTemporaryDir home;
    const QString clip = home.path() + "/clip.mp4";
    const QString source = zkvtest::mediaPath("people.mp4");
    QVERIFY(QFile::copy(source, clip));
    MonitorProcess monitor(home.path(), false);
    QVERIFY(zkvfaults::writeSettings(monitor.monitorDir(),
                                     zkvfaults::simSettings({clip, zkvtest::mediaPath("no_people.mp4")})));
    const QByteArray settingsBefore = zkvfaults::readFile(monitor.monitorDir() + "/config.xml");
    StatusBlockView::removeBlock();
    zkvfaults::TOutput output(monitor, home.path() + "/output.txt");

    QVERIFY(monitor.start());
    StatusBlockView block;
    QVERIFY2(zkvfaults::waitUntilDetecting(block, {0, 1}), qPrintable(output.text()));
    QVERIFY(QFile::remove(clip));
    QVERIFY2(zkvfaults::waitFor([&] { return block.running(0) == 0 && block.person(0) == 0; }, 5000),
             qPrintable(output.text()));
    QVERIFY(output.text().contains("camera1 stopped playing " + clip));
    QVERIFY(zkvfaults::detectionGoesOn(block, 1));
    QVERIFY(QFile::copy(source, clip));
    QVERIFY2(monitor.waitForLog("camera1 playing again after", 20000), qPrintable(output.text()));
    QVERIFY(zkvfaults::waitFor([&] { return block.running(0) == 1; }, 5000));
    QVERIFY(zkvfaults::detectionGoesOn(block, 0));
    QVERIFY2(monitor.stop(), qPrintable(output.text()));

    // The next start finds no file: reported, blind, and picked up when the file comes.
    QVERIFY(QFile::remove(clip));
    QVERIFY(monitor.start());
    QVERIFY2(output.waitFor("camera1 realPlay failed"), qPrintable(output.text()));
    QVERIFY(output.text().contains("camera1 cannot play " + clip));
    QVERIFY(zkvfaults::waitUntilDetecting(block, {1}));
    QVERIFY(zkvfaults::detectionGoesOn(block, 1));
    QCOMPARE(block.running(0), 0);
    QVERIFY(QFile::copy(source, clip));
    QVERIFY2(zkvfaults::waitFor([&] { return block.running(0) == 1; }, 20000), qPrintable(output.text()));
    QVERIFY(zkvfaults::detectionGoesOn(block, 0));
    QVERIFY2(monitor.stop(), qPrintable(output.text()));
    QCOMPARE(zkvfaults::readFile(monitor.monitorDir() + "/config.xml"), settingsBefore);
}

QTEST_GUILESS_MAIN(TestVideoDeleted)
#include "tst_VideoDeleted.moc"

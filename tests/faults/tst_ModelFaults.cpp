// The model file missing or corrupt, in a copy of the bin folder with its own models/:
// each detection thread reports it and ends, the cameras keep playing, the status block
// shows no detection, nothing crashes and the settings file is left as it was.
#include "FaultSupport.h"
#include "TBinCopy.h"

#include <QTemporaryDir>
#include <QtTest>

using zkvtest::MonitorProcess;
using zkvtest::StatusBlockView;

class TestModelFaults : public QObject {
    Q_OBJECT
private slots:
    void modelMissingOrCorrupt_data();
    void modelMissingOrCorrupt();
};

void TestModelFaults::modelMissingOrCorrupt_data() {
    QTest::addColumn<QByteArray>("model"); // null: no file at all
    QTest::addColumn<QString>("camera1Message");
    QTest::addColumn<QString>("camera2Message");
    QTest::newRow("no model") << QByteArray() << "find model failed"
                              << "find model failed";
    QTest::newRow("corrupt model") << QByteArray("not an ONNX model\0\x01\x02", 20)
                                   << "camera1 cannot load model"
                                   << "camera2 cannot load model";
    QTest::newRow("empty model") << QByteArray("") << "camera1 cannot load model"
                                 << "camera2 cannot load model";
}

void TestModelFaults::modelMissingOrCorrupt() {
    QFETCH(QByteArray, model);
    QFETCH(QString, camera1Message);
    QFETCH(QString, camera2Message);
    QTemporaryDir home;
    zkvfaults::TBinCopy bin(home.path() + "/bin", {"models"});
    QVERIFY(bin.isValid());
    const QString modelFile = bin.path("models/yolox_nano.onnx");
    if (!model.isNull()) QVERIFY(zkvfaults::writeFile(modelFile, model));

    MonitorProcess monitor(home.path(), false);
    const QByteArray settingsBefore = zkvfaults::prepareTwoCameraRun(monitor, bin.program());
    QVERIFY(!settingsBefore.isEmpty());
    zkvfaults::TOutput output(monitor, home.path() + "/output.txt");
    QVERIFY(monitor.start());

    QVERIFY2(output.waitFor(camera1Message) && output.waitFor(camera2Message), qPrintable(output.text()));
    if (!model.isNull()) // the model was looked for beside the copied program
        QVERIFY2(output.text().contains(modelFile), qPrintable(output.text()));
    QVERIFY(monitor.waitForLog("camera1 playing") && monitor.waitForLog("camera2 playing"));

    StatusBlockView block;
    QVERIFY(block.open());
    // With both detection threads ended and both cameras playing, the block stays empty and
    // the program alive: watched for a fixed time, as nothing marks that it stayed so.
    QVERIFY(zkvfaults::holdsFor(
        [&] {
            return monitor.process().state() == QProcess::Running && block.running(0) == 0 &&
                   block.running(1) == 0 && block.timeText(0).isEmpty() && block.timeText(1).isEmpty();
        },
        2000));
    QVERIFY(QDir(monitor.monitorDir() + "/camera1").isEmpty());
    QVERIFY2(monitor.stop(), qPrintable(output.text()));
    QCOMPARE(zkvfaults::readFile(monitor.monitorDir() + "/config.xml"), settingsBefore);
}

QTEST_GUILESS_MAIN(TestModelFaults)
#include "tst_ModelFaults.moc"

// The camera plug-in missing, or lacking an entry point, in a copy of the bin folder with
// its own simulate/ folder: the loader's and the control thread's messages for every
// camera, no crash, a clean end and the settings file left as it was.
#include "FaultSupport.h"
#include "TBinCopy.h"

#include <QTemporaryDir>
#include <QtTest>

using zkvtest::MonitorProcess;
using zkvtest::StatusBlockView;

class TestPluginFaults : public QObject {
    Q_OBJECT
private slots:
    void pluginUnusable_data();
    void pluginUnusable();
};

void TestPluginFaults::pluginUnusable_data() {
    QTest::addColumn<QString>("library"); // relative to the real bin folder; empty: none
    QTest::addColumn<QString>("loadMessage");
    QTest::newRow("library missing") << QString() << QString::fromUtf8("load dll失败");
    QTest::newRow("entry point missing")
        << "testplugins/incomplete/simulate/libmonitorSimulate.so" << QString::fromUtf8("load dll函数失败");
}

void TestPluginFaults::pluginUnusable() {
    QFETCH(QString, library);
    QFETCH(QString, loadMessage);
    QTemporaryDir home;
    zkvfaults::TBinCopy bin(home.path() + "/bin", {"simulate"});
    QVERIFY(bin.isValid());
    if (!library.isEmpty())
        QVERIFY(QFile::link(QCoreApplication::applicationDirPath() + "/" + library,
                            bin.path("simulate/libmonitorSimulate.so")));

    MonitorProcess monitor(home.path(), false);
    const QByteArray settingsBefore = zkvfaults::prepareTwoCameraRun(monitor, bin.program());
    QVERIFY(!settingsBefore.isEmpty());
    zkvfaults::TOutput output(monitor, home.path() + "/output.txt");
    QVERIFY(monitor.start());

    // Each camera's open tries the load again and reports it again.
    QVERIFY2(output.waitFor("camera2 realPlay failed"), qPrintable(output.text()));
    const QString text = output.text();
    QCOMPARE(text.count(loadMessage), 2);
    QCOMPARE(text.count("FLib is not load"), 2);
    QVERIFY(text.indexOf(loadMessage) < text.indexOf("FLib is not load"));
    QVERIFY(text.indexOf("FLib is not load") < text.indexOf("camera1 realPlay failed"));

    StatusBlockView block;
    QVERIFY(block.open());
    // Nothing may happen while the grid's 200 ms poll keeps asking the unloaded plug-in: a
    // fixed number of polls is watched, as nothing marks that it did not crash.
    QVERIFY(zkvfaults::holdsFor(
        [&] {
            return monitor.process().state() == QProcess::Running && block.running(0) == 0 &&
                   block.running(1) == 0;
        },
        1500));
    QVERIFY2(monitor.stop(), qPrintable(output.text()));
    QCOMPARE(zkvfaults::readFile(monitor.monitorDir() + "/config.xml"), settingsBefore);
}

QTEST_GUILESS_MAIN(TestPluginFaults)
#include "tst_PluginFaults.moc"

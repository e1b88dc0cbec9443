// Start-up of the real program: data root, folders, settings, host start, bad options.
#include "MonitorProcess.h"
#include "TestSupport.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using zkvtest::MonitorProcess;

namespace {
// Runs the real program in a temporary home and checks its folders, settings file, log, output and
// exit code. Tests of a normal run prepare files, start the monitor, wait for a log line, stop it
// and then look at the disk. Tests of options that end the program wait for it to exit by itself
// and check that no data folder was made. Each run has a home of its own, so no test depends on
// another. Folder lists are compared as sorted paths relative to the root.
QStringList subfolders(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next().mid(root.size() + 1);
    out.sort();
    return out;
}

// Compared with a sorted list, so the order counts: capitals sort before small letters, which puts
// SaveImg ahead of camera1. All four camera folders are expected even without a settings file.
const QStringList kFolders{"ZKV",
                           "ZKV/ZKVMonitor",
                           "ZKV/ZKVMonitor/SaveImg",
                           "ZKV/ZKVMonitor/camera1",
                           "ZKV/ZKVMonitor/camera2",
                           "ZKV/ZKVMonitor/camera3",
                           "ZKV/ZKVMonitor/camera4"};

// Every file below dir whose content holds needle.
QStringList filesContaining(const QString& dir, const QByteArray& needle) {
    QStringList hits;
    // Hidden files are included, so a temporary or backup copy with a leading dot is found too.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        // A file that cannot be opened is passed over without a hit.
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle)) hits << f.fileName();
    }
    return hits;
}
} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void createsFoldersUnderRoot_data();
    void createsFoldersUnderRoot();
    void importsLegacySettingsWithoutClearPassword();
    void hostStartSetsCameraTypeWithoutSaving();
    void unknownOptionEndsBeforeAnyFolder();
    void informationWithoutDisplay_data();
    void informationWithoutDisplay();
};

void TestStartup::createsFoldersUnderRoot_data() {
    QTest::addColumn<bool>("withVolume");
    // Both rows expect the same folders; only the root they lie under may differ.
    QTest::newRow("volume present") << true;
    QTest::newRow("volume missing") << false;
}

void TestStartup::createsFoldersUnderRoot() {
    QFETCH(bool, withVolume);
    QTemporaryDir home;
    MonitorProcess monitor(home.path(), withVolume);
    QVERIFY(monitor.start());
    QVERIFY2(monitor.waitForLog("UploadPermission ZKVMonitor"), qPrintable(monitor.output()));
    // The log must name the root that was chosen.
    QVERIFY(monitor.logText().contains(monitor.rootDir()));
    QVERIFY(monitor.stop());
    // An exact match: an additional folder fails as well as a missing one.
    QCOMPARE(subfolders(monitor.rootDir()), kFolders);
    // Nothing is saved at exit.
    QVERIFY(!QFile::exists(monitor.monitorDir() + "/config.xml"));
}

void TestStartup::importsLegacySettingsWithoutClearPassword() {
    QTemporaryDir home;
    MonitorProcess monitor(home.path(), true);
    const QString legacy = home.path() + "/volume/qmdata/VantorMonitor/Monitor.Config";
    QDir().mkpath(QFileInfo(legacy).absolutePath());
    QFile f(legacy);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Only the second camera has an AgreementType, so the import also meets a camera without that
    // attribute.
    f.write(R"(<M Count="2"><Camera1 IP="127.0.0.1" User="op" Password="Legacy-Pw-9"/>)"
            R"(<Camera2 IP="127.0.0.2" User="op2" Password="Legacy-Pw-9" AgreementType="1"/></M>)");
    // Closing writes out the buffered text, which must be on disk before the monitor starts.
    f.close();

    QVERIFY(monitor.start({"--cameraType", "Sim"}));
    QVERIFY(monitor.waitForLog("UploadPermission ZKVMonitor"));
    QVERIFY(monitor.stop());
    QFile settings(monitor.monitorDir() + "/config.xml");
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(settings.readAll()).object();
    QCOMPARE(root.value("cameraCnt").toInt(), 2);
    QCOMPARE(root.value("camera2").toObject().value("IP").toString(), QString("127.0.0.2"));
    // The old file has no resolution, so the 2 is filled in by the import.
    QCOMPARE(root.value("camera1").toObject().value("resolution").toInt(), 2);

    QFile::remove(legacy); // the only file allowed to hold it
    // Searches the whole home and not just the settings, so a copy in the log or under another
    // root is found too.
    QCOMPARE(filesContaining(home.path(), "Legacy-Pw-9"), QStringList());
    QVERIFY(!monitor.output().contains("Legacy-Pw-9"));
}

void TestStartup::hostStartSetsCameraTypeWithoutSaving() {
    QTemporaryDir home;
    MonitorProcess monitor(home.path(), false);
    QDir().mkpath(monitor.monitorDir());
    QFile settings(monitor.monitorDir() + "/config.xml");
    QVERIFY(settings.open(QIODevice::WriteOnly));
    // The file says type 1, while the host start below asks for Hik, logged as type 2. Two
    // different values show which of them runs and which stays in the file.
    settings.write(R"({"cameraType": 1, "cameraCnt": 1})");
    settings.close();

    QVERIFY(monitor.start({"--product", "Vantor", "--cameraType", "Hik"}));
    QVERIFY(monitor.waitForLog(QString::fromUtf8("被外部进程打开,相机类型:2")));
    QVERIFY(monitor.stop());
    QVERIFY(settings.open(QIODevice::ReadOnly));
    // Compares bytes, not parsed values: saving the same settings with other spacing would fail
    // too.
    QCOMPARE(settings.readAll(), QByteArray(R"({"cameraType": 1, "cameraCnt": 1})"));
}

void TestStartup::unknownOptionEndsBeforeAnyFolder() {
    QTemporaryDir home;
    // The volume is present, so the missing folder at the end means that the program ended first,
    // not that there was no place for it.
    MonitorProcess monitor(home.path(), true);
    QVERIFY(monitor.start({"--colour", "blue"}));
    QVERIFY(monitor.waitForExit());
    // Rules out a crash, for which the exit code would mean nothing.
    QCOMPARE(monitor.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(monitor.exitCode(), 1);
    QVERIFY(monitor.output().contains("colour"));
    QVERIFY(!QDir(home.path() + "/volume/qmdata").exists());
}

void TestStartup::informationWithoutDisplay_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("printed");
    // Each form of the options runs on both plug-ins, giving ten rows; the plug-in is part of the
    // row name to keep the names distinct.
    for (const char* platform : {"xcb", "offscreen"}) {
        QTest::addRow("--help %s", platform) << QStringList{"--help"} << platform << "--cameraType <Hik>";
        QTest::addRow("-h %s", platform) << QStringList{"-h"} << platform << "--timer <5000>";
        QTest::addRow("--help-all %s", platform) << QStringList{"--help-all"} << platform << "--product";
        QTest::addRow("--version %s", platform)
            << QStringList{"--version"} << platform << "ZKVMonitor " ZKV_VERSION_TEXT "\n";
        // The short form must also win when valid options come before it.
        QTest::addRow("-v among options %s", platform)
            << QStringList{"--cameraType", "Sim", "-v"} << platform << "ZKVMonitor " ZKV_VERSION_TEXT "\n";
    }
}

// The first thing a new user types prints and ends with 0, on every platform plug-in, even
// where there is no display at all; the program starts nothing.
void TestStartup::informationWithoutDisplay() {
    QFETCH(QStringList, args);
    QFETCH(QString, platform);
    QFETCH(QString, printed);
    QTemporaryDir home;
    MonitorProcess monitor(home.path(), true);
    // The environment must be set before start(), as a running process no longer sees changes.
    // With xcb and no display a GUI application cannot start, so these rows pass only if the text
    // is printed without one.
    monitor.env().insert("QT_QPA_PLATFORM", platform);
    monitor.env().remove("DISPLAY");
    monitor.env().remove("WAYLAND_DISPLAY");
    QVERIFY(monitor.start(args));
    QVERIFY(monitor.waitForExit());
    // Standard output alone: text printed to standard error would not count.
    const QByteArray out = monitor.process().readAllStandardOutput();
    QCOMPARE(monitor.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(monitor.exitCode(), 0);
    QVERIFY2(out.contains(printed.toUtf8()), out.constData());
    QVERIFY(!QDir(home.path() + "/volume/qmdata").exists());
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_Startup.moc"

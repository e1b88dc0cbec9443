// One-time import of the old XML settings file.
#include "ConfigFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QtTest>

using zkvtest::ConfigFixture;

namespace {
// Camera2 sits one level deeper, inside Group, and has no Resolution, so the import must find
// cameras at differing depths and cope with a missing attribute.
const QByteArray kTwoCameras = R"(<?xml version="1.0"?>
<VantorMonitor Count="2">
  <Cameras>
    <Camera1 IP="192.0.2.1" User="op1" Password="pw-one" AgreementType="1" Resolution="0"/>
    <Group><Camera2 IP="192.0.2.2" User="op2" Password="pw-two" AgreementType="0"/></Group>
  </Cameras>
</VantorMonitor>)";

void putLegacy(const QString& path, const QByteArray& xml) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    ConfigFixture::write(path, xml);
}

// Both paths are worked out at the call, not at program start, and the tests call them once their
// fixture exists.
QString drivePath() { return QString::fromStdString(legacyConfigPath); }
QString appDataPath() { return qEnvironmentVariable("XDG_DATA_HOME") + "/Quillmore/0.0/Monitor.Config"; }
} // namespace

// Places old XML files where the program looks for them, loads settings that do not exist yet and
// checks what was taken over and what was written. The file at the legacy path comes before the
// one in the user's data folder, and a settings file that is already there stops the import. The
// results are read from the shared monitorConfig and from the new config.xml, which load writes
// itself after an import.
class TestLegacyImport : public QObject {
    Q_OBJECT
private slots:
    void importsListedCameras();
    void missingCountGivesZeroAndDefaults();
    void driveFileWinsOverUserFolder();
    void userFolderIsSecondChoice();
    void existingSettingsBlockImport();
    void notXmlWritesNothing();
};

void TestLegacyImport::importsListedCameras() {
    ConfigFixture fx;
    putLegacy(drivePath(), kTwoCameras);
    monitorConfig.load(fx.settingsPath());

    QCOMPARE(monitorConfig.cameraCnt, 2);
    QCOMPARE(monitorConfig.cameraType, int(CT_AHUA));
    const TCameraPara& c1 = monitorConfig.cameraPara[0];
    const TCameraPara& c2 = monitorConfig.cameraPara[1];
    QCOMPARE(c1.Account, std::string("op1"));
    QCOMPARE(c1.passWord, std::string("pw-one"));
    QCOMPARE(c1.IP, std::string("192.0.2.1"));
    QCOMPARE(c1.AgreementType, 1);
    // An imported camera gets resolution 2 whether its file says 0, as here, or nothing, as for
    // the second camera; cameras that were not imported keep 0.
    QCOMPARE(c1.resolution, 2);
    QCOMPARE(c2.Account, std::string("op2"));
    QCOMPARE(c2.AgreementType, 0);
    QCOMPARE(c2.resolution, 2);
    // Count is 2, so the third and fourth records stay at their defaults.
    for (int i : {2, 3}) {
        QCOMPARE(monitorConfig.cameraPara[i].resolution, 0);
        QCOMPARE(monitorConfig.cameraPara[i].IP, std::string());
    }
    // The legacy program played one stream per camera.
    for (const TCameraPara& para : monitorConfig.cameraPara)
        QCOMPARE(para.detectStream, 0);
    // No save was called: load has written the file, and already without readable passwords.
    const QByteArray written = fx.readAll(fx.path("config.xml"));
    QVERIFY(!written.contains("pw-one") && !written.contains("pw-two"));
    // The protocol is kept as the legacy text.
    QCOMPARE(fx.readJson(fx.path("config.xml")).value("camera1").toObject().value("AgreementType").toString(),
             QString("1"));
}

void TestLegacyImport::missingCountGivesZeroAndDefaults() {
    ConfigFixture fx;
    putLegacy(drivePath(), R"(<Root><Camera1 IP="192.0.2.1" User="x"/></Root>)");
    monitorConfig.load(fx.settingsPath());
    // The -1 tells a missing key from a stored 0. The file keeps the 0 while the monitor still
    // runs one camera.
    QCOMPARE(fx.readJson(fx.path("config.xml")).value("cameraCnt").toInt(-1), 0);
    // Camera1 is in the file, but a count of 0 means that no camera is taken over.
    QCOMPARE(monitorConfig.cameraPara[0].IP, std::string());
    QCOMPARE(monitorConfig.activeCameraCount(), 1);
}

void TestLegacyImport::driveFileWinsOverUserFolder() {
    ConfigFixture fx;
    // The two files differ just in the address, which shows which of them was read.
    putLegacy(drivePath(), R"(<R Count="1"><Camera1 IP="192.0.2.100"/></R>)");
    putLegacy(appDataPath(), R"(<R Count="1"><Camera1 IP="192.0.2.200"/></R>)");
    monitorConfig.load(fx.settingsPath());
    QCOMPARE(monitorConfig.cameraPara[0].IP, std::string("192.0.2.100"));
}

void TestLegacyImport::userFolderIsSecondChoice() {
    ConfigFixture fx;
    putLegacy(appDataPath(), R"(<R Count="1"><Camera1 IP="192.0.2.200"/></R>)");
    monitorConfig.load(fx.settingsPath());
    QCOMPARE(monitorConfig.cameraPara[0].IP, std::string("192.0.2.200"));
}

void TestLegacyImport::existingSettingsBlockImport() {
    ConfigFixture fx;
    putLegacy(drivePath(), kTwoCameras);
    // The mere presence of the file counts, not its content: it cannot be parsed, yet the count
    // stays 1 instead of the legacy 2 and the text is left as it was.
    fx.write(fx.path("config.xml"), "not json at all");
    monitorConfig.load(fx.settingsPath());
    QCOMPARE(monitorConfig.cameraCnt, 1);
    QCOMPARE(fx.readAll(fx.path("config.xml")), QByteArray("not json at all"));
}

void TestLegacyImport::notXmlWritesNothing() {
    ConfigFixture fx;
    putLegacy(drivePath(), "Count=2; this is no XML <<<");
    zkvtest::LogCapture log;
    monitorConfig.load(fx.settingsPath());
    // An empty or default file written here would block the import at the next start, as an
    // existing settings file does.
    QVERIFY(!QFile::exists(fx.path("config.xml")));
    QCOMPARE(monitorConfig.cameraCnt, 1);
    QCOMPARE(log.texts(zkv::LK_FAILURE).size(), 1);
}

QTEST_GUILESS_MAIN(TestLegacyImport)
#include "tst_LegacyImport.moc"

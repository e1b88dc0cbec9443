// Loading and saving the settings file.
#include "ConfigFixture.h"
#include "TestSupport.h"

#include <cameraPluginApi.h>
#include <zkvOs.h>

#include <QDir>
#include <QJsonArray>
#include <QtTest>

using zkvtest::ConfigFixture;

// Takes the settings through load and save with a file for each case, and checks the shared
// monitorConfig, the JSON on disk and the failure messages. The usual path is: write config.xml,
// load it, compare the fields, save, and read the file again, so that a value corrected at load is
// also seen to be stored corrected. Where a test must show that values come from the file, it puts
// a new TMonitorConfig in place between save and load. Log capture has to begin before the call
// whose messages are counted.
class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void defaultsWithoutAnyFile();
    void missingKeysKeepDefaults();
    void saveWritesAllCamerasAndNoTransientFields();
    void roundTripKeepsEveryStoredField();
    void clearPasswordIsRewrittenProtected();
    void damagedProtectedPasswordLoadsEmpty();
    void undecryptablePasswordIsKeptUntilReplaced_data();
    void undecryptablePasswordIsKeptUntilReplaced();
    void killedSaveLeftoversRemovedAtLoad();
    void usersFilesBesideSettingsKept_data();
    void usersFilesBesideSettingsKept();
    void brokenFileKeepsDefaultsAndIsReplacedOnSave();
    void wrongTypeKeepsValue_data();
    void wrongTypeKeepsValue();
    void activeCountStaysInRange_data();
    void activeCountStaysInRange();
    void cameraCountLoadedAsItRuns_data();
    void cameraCountLoadedAsItRuns();
    void cameraValueBounds_data();
    void cameraValueBounds();
    void streamChoiceLoaded_data();
    void streamChoiceLoaded();
    void snapshotsHoldUsableValues();
    void inferSizeBounds_data();
    void inferSizeBounds();
    void failedSaveIsReportedAndKeepsOldFile();
    void clipValues_data();
    void clipValues();
};

void TestSettings::defaultsWithoutAnyFile() {
    ConfigFixture fx;
    monitorConfig.load(fx.settingsPath());
    QCOMPARE(monitorConfig.cameraCnt, 1);
    QCOMPARE(monitorConfig.cameraType, int(CT_AHUA));
    for (const TCameraPara& p : monitorConfig.cameraPara) {
        QVERIFY(!p.needDetecte && !p.needSaveImg);
        QCOMPARE(p.ConfThresh, kConfThreshDefault);
        QCOMPARE(p.resolution, 0);
        QCOMPARE(p.AgreementType, 0);
        // A new install detects on the network camera's small second stream.
        QCOMPARE(p.detectStream, int(ZKV_STREAM_SUB));
        QCOMPARE(p.displayStream, int(ZKV_STREAM_MAIN));
    }
    // With neither settings nor a legacy file to import, loading creates nothing; the defaults
    // reach the disk with the first save.
    QVERIFY(!QFile::exists(fx.path("config.xml")));
    // The simulated camera has one stream: its fresh settings say so.
    monitorConfig.cameraType = CT_SIM;
    // The defaults depend on the camera type, so the type has to be set before this call.
    monitorConfig.setFreshStreamDefaults();
    for (const TCameraPara& p : monitorConfig.cameraPara)
        QCOMPARE(p.detectStream, int(ZKV_STREAM_MAIN));
}

void TestSettings::missingKeysKeepDefaults() {
    ConfigFixture fx;
    // The file counts cameras from 1 and the records from 0, so camera2 fills cameraPara[1]. The
    // other three have no entry at all.
    fx.write(fx.path("config.xml"),
             R"({"cameraCnt": 2, "camera2": {"IP": "10.0.0.7", "needDetecte": true}})");
    monitorConfig.load(fx.settingsPath());
    QCOMPARE(monitorConfig.cameraCnt, 2);
    QCOMPARE(monitorConfig.cameraType, int(CT_AHUA));
    QCOMPARE(monitorConfig.cameraPara[1].IP, std::string("10.0.0.7"));
    QVERIFY(monitorConfig.cameraPara[1].needDetecte);
    QCOMPARE(monitorConfig.cameraPara[1].ConfThresh, kConfThreshDefault);
    QVERIFY(!monitorConfig.cameraPara[0].needDetecte);
    // A file from before the stream choice keeps the one stream it played.
    for (const TCameraPara& p : monitorConfig.cameraPara) {
        // The file's existence decides: with no file the detection stream is the sub stream, while
        // a file without the key means the main stream.
        QCOMPARE(p.detectStream, int(ZKV_STREAM_MAIN));
        QCOMPARE(p.displayStream, int(ZKV_STREAM_MAIN));
    }
}

void TestSettings::saveWritesAllCamerasAndNoTransientFields() {
    ConfigFixture fx;
    // save writes to configPath, which load would normally have set; here it is set by hand
    // because nothing is loaded.
    monitorConfig.configPath = fx.settingsPath();
    monitorConfig.cameraPara[0].needSaveImg = true;
    monitorConfig.save();
    const QJsonObject root = fx.readJson(fx.path("config.xml"));
    QCOMPARE(root.value("cameraCnt").toInt(), 1);
    // All four records are written although the count is 1, so lowering the count does not lose
    // the settings of the cameras left out.
    for (int n = 1; n <= 4; ++n) {
        const QJsonObject cam = root.value(QString("camera%1").arg(n)).toObject();
        // The exact number of keys catches a transient field that slips into the file. Whoever
        // adds a stored field has to raise it.
        QCOMPARE(cam.keys().size(), 12);
        QCOMPARE(cam.value("personHoldMs").toInt(), kPersonHoldMsDefault);
        QVERIFY(!cam.contains("needSaveImg"));
    }
    QVERIFY(!root.contains("configPath"));
    // The only file left in the folder: the save's temporary file must be gone.
    QCOMPARE(QDir(fx.path("")).entryList(QDir::Files), QStringList{"config.xml"});
}

void TestSettings::roundTripKeepsEveryStoredField() {
    ConfigFixture fx;
    monitorConfig.configPath = fx.settingsPath();
    // Values are chosen away from the defaults, such as inferSize 640 against 416 and personHoldMs
    // 2500 against 1000, so a number lost on the way comes back as its default and fails the
    // comparison.
    monitorConfig.cameraCnt = 4;
    monitorConfig.cameraType = CT_HIK;
    monitorConfig.isShowLog = true;
    monitorConfig.isSaveDetectePic = true;
    monitorConfig.inferSize = 640;
    TCameraPara& p = monitorConfig.cameraPara[2];
    p.needDetecte = true;
    p.needSaveImg = true;
    p.ConfThresh = 0.45;
    p.SimulateVidio = "/videos/门口.mp4";
    p.Account = "admin";
    p.passWord = "s3cret-Pass";
    p.IP = "192.0.2.10";
    p.saveImgDelayTime = 250;
    p.resolution = 3;
    p.AgreementType = 1;
    p.personHoldMs = 2500;
    p.detectStream = ZKV_STREAM_MAIN;
    p.displayStream = ZKV_STREAM_SUB;
    monitorConfig.save();

    QVERIFY(!fx.readAll(fx.path("config.xml")).contains("s3cret-Pass"));
    // Wipes the values set above; without it the checks would pass even if load read nothing.
    monitorConfig = TMonitorConfig();
    monitorConfig.load(fx.settingsPath());
    const TCameraPara& q = monitorConfig.cameraPara[2];
    QCOMPARE(monitorConfig.cameraCnt, 4);
    QCOMPARE(monitorConfig.cameraType, int(CT_HIK));
    QVERIFY(monitorConfig.isShowLog && monitorConfig.isSaveDetectePic);
    QCOMPARE(monitorConfig.inferSize, 640);
    QVERIFY(q.needDetecte);
    QVERIFY(!q.needSaveImg); // never stored
    QCOMPARE(q.ConfThresh, 0.45);
    QCOMPARE(q.SimulateVidio, p.SimulateVidio);
    QCOMPARE(q.Account, std::string("admin"));
    QCOMPARE(q.passWord, std::string("s3cret-Pass"));
    QCOMPARE(q.IP, std::string("192.0.2.10"));
    QCOMPARE(q.saveImgDelayTime, 250);
    QCOMPARE(q.resolution, 3);
    QCOMPARE(q.AgreementType, 1);
    QCOMPARE(q.personHoldMs, 2500);
    QCOMPARE(q.detectStream, int(ZKV_STREAM_MAIN));
    QCOMPARE(q.displayStream, int(ZKV_STREAM_SUB));
    // This record was never touched: its default sub stream was written out, so it is not mistaken
    // for an older file without the key, which would give the main stream.
    QCOMPARE(monitorConfig.cameraPara[0].detectStream, int(ZKV_STREAM_SUB));
}

void TestSettings::clearPasswordIsRewrittenProtected() {
    ConfigFixture fx;
    // A password without the "zkvenc1:" prefix is taken as it stands, so settings typed by hand
    // work; the next save replaces it with the protected form.
    fx.write(fx.path("config.xml"), R"({"camera1": {"passWord": "plain-old-pw"}})");
    monitorConfig.load(fx.settingsPath());
    QCOMPARE(monitorConfig.cameraPara[0].passWord, std::string("plain-old-pw"));
    monitorConfig.save();
    const QByteArray text = fx.readAll(fx.path("config.xml"));
    QVERIFY(!text.contains("plain-old-pw"));
    QVERIFY(fx.readJson(fx.path("config.xml"))
                .value("camera1")
                .toObject()
                .value("passWord")
                .toString()
                .startsWith("zkvenc1:"));
    // An empty password stays an empty string.
    QCOMPARE(fx.readJson(fx.path("config.xml")).value("camera2").toObject().value("passWord").toString(),
             QString());
}

void TestSettings::damagedProtectedPasswordLoadsEmpty() {
    ConfigFixture fx;
    monitorConfig.configPath = fx.settingsPath();
    monitorConfig.cameraPara[0].passWord = "topsecret";
    monitorConfig.save();
    QJsonObject root = fx.readJson(fx.path("config.xml"));
    QJsonObject cam = root.value("camera1").toObject();
    QString stored = cam.value("passWord").toString();
    // A character inside the nonce: every bit of it counts, unlike the base64 tail.
    const int inNonce = QString("zkvenc1:").size() + 4;
    // The new character differs from the old one in either case: A becomes B, and anything else
    // becomes A. The index is 8 for the prefix plus 4, so 12.
    stored[inNonce] = stored[inNonce] == 'A' ? 'B' : 'A';
    cam.insert("passWord", stored);
    // Changed along with the password to show that one unreadable field does not cost the rest of
    // the camera's record.
    cam.insert("Account", "kept");
    root.insert("camera1", cam);
    fx.write(fx.path("config.xml"), QJsonDocument(root).toJson());

    zkvtest::LogCapture log;
    monitorConfig = TMonitorConfig();
    monitorConfig.load(fx.settingsPath());
    QCOMPARE(monitorConfig.cameraPara[0].passWord, std::string());
    QCOMPARE(monitorConfig.cameraPara[0].Account, std::string("kept"));
    // One message for the damaged password; the three cameras with empty passwords cause none.
    QCOMPARE(log.texts(zkv::LK_FAILURE).size(), 1);
    for (const auto& line : log.lines())
        QVERIFY(line.text.find("topsecret") == std::string::npos);
}

void TestSettings::undecryptablePasswordIsKeptUntilReplaced_data() {
    QTest::addColumn<QByteArray>("keyFile"); // the key file's new content; empty QByteArray(): removed
    QTest::addColumn<bool>("newPasswordStored");
    QTest::addColumn<QString>("keyMessage");
    QTest::newRow("key file removed") << QByteArray() << true << QString();
    // The right length but not the key used before: the old passwords cannot be read with it, yet
    // a new one can be stored.
    QTest::newRow("key file replaced") << QByteArray(32, 'k') << true << QString();
    // QByteArray("") is empty but not null, and the test goes by isNull: this row writes a file of
    // 0 bytes, while the first row removes the file.
    QTest::newRow("key file emptied") << QByteArray("") << false << "holds 0 bytes instead of 32";
    // A key file of the wrong length is not used and not replaced either, so a new password cannot
    // be stored until the file is restored.
    QTest::newRow("key file cut short") << QByteArray(5, 'k') << false << "holds 5 bytes instead of 32";
}

// Passwords the program cannot decrypt any more are written back as stored, so saving any
// other setting does not erase them; a new password replaces one once it can be stored.
void TestSettings::undecryptablePasswordIsKeptUntilReplaced() {
    QFETCH(QByteArray, keyFile);
    QFETCH(bool, newPasswordStored);
    QFETCH(QString, keyMessage);
    ConfigFixture fx;
    const QString settings = fx.path("config.xml");
    // Reads the file again at each call, so the values taken before and after a save can be
    // compared.
    auto storedPassword = [&](int camera) {
        return fx.readJson(settings)
            .value(QString("camera%1").arg(camera))
            .toObject()
            .value("passWord")
            .toString();
    };
    monitorConfig.configPath = fx.settingsPath();
    monitorConfig.cameraPara[0].passWord = "first-secret";
    monitorConfig.cameraPara[1].passWord = "second-secret";
    monitorConfig.save();
    const QString first = storedPassword(1);
    const QString second = storedPassword(2);
    QVERIFY(first.startsWith("zkvenc1:") && second.startsWith("zkvenc1:"));
    const QString key = QString::fromStdString(zkvos::secretKeyPath());
    // Done after the first save, which has stored both passwords under the old key, and before the
    // load that must fail to read them.
    if (keyFile.isNull())
        QVERIFY(QFile::remove(key));
    else
        fx.write(key, keyFile);

    zkvtest::LogCapture log;
    monitorConfig = TMonitorConfig();
    monitorConfig.load(fx.settingsPath());
    QCOMPARE(monitorConfig.cameraPara[0].passWord, std::string());
    QCOMPARE(monitorConfig.cameraPara[1].passWord, std::string());
    const QStringList failures = log.texts(zkv::LK_FAILURE);
    QCOMPARE(failures.filter("camera1 password cannot be decrypted").size(), 1);
    QCOMPARE(failures.filter("camera2 password cannot be decrypted").size(), 1);
    // The third camera never had a password, so there is nothing to report for it.
    QCOMPARE(failures.filter("camera3").size(), 0);

    // An unrelated change. In memory both passwords are now empty, so a save that simply wrote the
    // fields would erase them from the file.
    monitorConfig.cameraCnt = 3;
    monitorConfig.save();
    QCOMPARE(storedPassword(1), first);
    QCOMPARE(storedPassword(2), second);

    // The new password goes in as a changed copy of the start values, handed back through
    // setStartPara. Only the first camera gets one, so the second must still keep its stored text.
    TCameraStartPara c = monitorConfig.cameraPara[0].startPara();
    c.password = "new-secret";
    monitorConfig.cameraPara[0].setStartPara(c);
    monitorConfig.save();
    QCOMPARE(storedPassword(2), second);
    // Checks both directions: with a usable key the text must have changed, and with an unusable
    // one the old text must still be there, not an empty string.
    QCOMPARE(storedPassword(1) != first, newPasswordStored);
    if (!keyMessage.isEmpty()) {
        // Exactly one message about the key file, although a load and two saves have gone by since
        // the capture began.
        QCOMPARE(log.texts(zkv::LK_FAILURE).filter(keyMessage).size(), 1);
        QCOMPARE(fx.readAll(key), keyFile); // never replaced: restoring it brings the passwords back
    }
    monitorConfig = TMonitorConfig();
    monitorConfig.load(fx.settingsPath());
    // Where the new password could not be stored, the file still holds the old unreadable one,
    // which loads as empty.
    QCOMPARE(monitorConfig.cameraPara[0].passWord, std::string(newPasswordStored ? "new-secret" : ""));
    // "-secret" is the common ending of the three passwords used here, so one search covers them
    // all.
    for (const auto& line : log.lines())
        QVERIFY(line.text.find("-secret") == std::string::npos);
}

// A kill between a save's temporary file getting its name and the rename leaves the file
// behind; the next load removes such files and nothing else.
void TestSettings::killedSaveLeftoversRemovedAtLoad() {
    ConfigFixture fx;
    const QString dir = fx.path("settings");
    // "Folder" has six letters, so the name fits the pattern of a leftover; it must stay because
    // it is a directory.
    QVERIFY(QDir().mkpath(dir + "/config.xml.Folder"));
    // The pattern is the settings file's name, a dot and exactly six letters or digits.
    const QStringList leftovers{"config.xml.Ab3dE9", "config.xml.000000", "config.xml.zzzzzz"};
    // Each name misses the pattern in some way: a suffix of three, four or seven characters, more
    // text after it, no dot, another file's name, or a hyphen among the six.
    const QStringList kept{"config.xml.bak",     "config.xml.Ab3dE9.keep", "config.xml.Ab3d",
                           "config.xml.Ab3dE9x", "config.xmlAb3dE9",       "other.xml.Ab3dE9",
                           "config.xml.Ab-dE9"};
    fx.write(dir + "/config.xml", R"({"cameraCnt": 2})");
    // The content is broken JSON on purpose: a file with a suffix of six characters that holds
    // readable settings would be kept, as the next test shows.
    for (const QString& name : leftovers + kept)
        fx.write(dir + "/" + name, "{");
    // "Linked" fits the pattern too, but it is a symbolic link and so is left alone.
    QVERIFY(QFile::link(dir + "/config.xml.bak", dir + "/config.xml.Linked"));
    monitorConfig.load((dir + "/config.xml").toStdString());
    QCOMPARE(monitorConfig.cameraCnt, 2);
    QStringList expected = kept + QStringList{"config.xml", "config.xml.Folder", "config.xml.Linked"};
    expected.sort();
    // Lists directories and links as well as files, so the comparison also notices if one of those
    // was removed.
    QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
             expected);
}

void TestSettings::usersFilesBesideSettingsKept_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("kept");
    const QByteArray settings = R"({"cameraCnt": 3})";
    QTest::newRow("backup") << "config.xml.backup" << settings << true;
    QTest::newRow("backup of another format") << "config.xml.backup" << QByteArray("<config/>") << true;
    // Six digits fit the old temporary form, so the name alone cannot tell this copy from a
    // leftover. It is kept because its content is readable settings.
    QTest::newRow("dated copy") << "config.xml.240115" << settings << true;
    QTest::newRow("old temporary form holding settings") << "config.xml.abc123" << settings << true;
    // The same name as in the row above, but the text breaks off as after a killed write, so it
    // goes.
    QTest::newRow("old temporary form, garbage") << "config.xml.abc123" << QByteArray("{\"cam") << false;
    QTest::newRow("old temporary form, empty") << "config.xml.abc123" << QByteArray() << false;
    // With the marker "zkv-save-" and six characters the name is proof enough, and the file goes
    // even though it holds good settings.
    QTest::newRow("our temporary form") << "config.xml.zkv-save-Ab12Cd" << settings << false;
    // One character short of the marked form, so it is not taken for a leftover even though it is
    // empty.
    QTest::newRow("our marker, short suffix") << "config.xml.zkv-save-Ab12C" << QByteArray() << true;
}

void TestSettings::usersFilesBesideSettingsKept() {
    QFETCH(QString, name);
    QFETCH(QByteArray, text);
    QFETCH(bool, kept);
    ConfigFixture fx;
    fx.write(fx.path("config.xml"), R"({"cameraCnt": 2})");
    fx.write(fx.path(name), text);
    monitorConfig.load(fx.settingsPath());
    // The copies hold a count of 3, so 2 shows that load read config.xml itself and not a file
    // beside it.
    QCOMPARE(monitorConfig.cameraCnt, 2);
    QCOMPARE(QFile::exists(fx.path(name)), kept);
    if (kept) QCOMPARE(ConfigFixture::readAll(fx.path(name)), text);
}

void TestSettings::brokenFileKeepsDefaultsAndIsReplacedOnSave() {
    ConfigFixture fx;
    fx.write(fx.path("config.xml"), "{ this is not json");
    zkvtest::LogCapture log;
    monitorConfig.load(fx.settingsPath());
    QCOMPARE(monitorConfig.cameraCnt, 1);
    // Settings that cannot be parsed leave a debug message, and the program goes on with its
    // defaults.
    QVERIFY(!log.texts(zkv::LK_DEBUG).isEmpty());
    monitorConfig.cameraCnt = 2;
    monitorConfig.save();
    // Loading left the file broken; the save is what replaces it, with the new count.
    QCOMPARE(fx.readJson(fx.path("config.xml")).value("cameraCnt").toInt(), 2);
}

void TestSettings::wrongTypeKeepsValue_data() {
    QTest::addColumn<QByteArray>("json");
    // This text is no number at all. A number in quotes is accepted for the count, as the row "as
    // text" further down shows.
    QTest::newRow("count as text") << QByteArray(R"({"cameraCnt": "many"})");
    // Flags take true or false only: a 1 does not switch the log on.
    QTest::newRow("flag as number") << QByteArray(R"({"isShowLog": 1})");
    QTest::newRow("camera not an object") << QByteArray(R"({"camera1": [1, 2]})");
    QTest::newRow("threshold as text") << QByteArray(R"({"camera1": {"ConfThresh": "high"}})");
    QTest::newRow("address as number") << QByteArray(R"({"camera1": {"IP": 17}})");
    QTest::newRow("top level array") << QByteArray(R"([{"cameraCnt": 3}])");
}

void TestSettings::wrongTypeKeepsValue() {
    QFETCH(QByteArray, json);
    ConfigFixture fx;
    fx.write(fx.path("config.xml"), json);
    monitorConfig.load(fx.settingsPath());
    // The same four checks serve all rows: whichever value has the wrong type, each of these
    // fields must end at its default.
    QCOMPARE(monitorConfig.cameraCnt, 1);
    QVERIFY(!monitorConfig.isShowLog);
    QCOMPARE(monitorConfig.cameraPara[0].ConfThresh, kConfThreshDefault);
    QCOMPARE(monitorConfig.cameraPara[0].IP, std::string());
}

void TestSettings::activeCountStaysInRange_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("active");
    QTest::newRow("zero") << 0 << 1;
    QTest::newRow("negative") << -3 << 1;
    QTest::newRow("two") << 2 << 2;
    QTest::newRow("three") << 3 << 3;
    QTest::newRow("nine") << 9 << 4;
}

void TestSettings::activeCountStaysInRange() {
    QFETCH(int, stored);
    QFETCH(int, active);
    // Sets the field directly instead of loading it, so this covers the limit in activeCameraCount
    // itself: 0 and -3 run as 1, and 9 as 4.
    monitorConfig.cameraCnt = stored;
    QCOMPARE(monitorConfig.activeCameraCount(), active);
}

// A count outside 1-4 is loaded as the count the monitor runs, with a message, and saved so.
void TestSettings::cameraCountLoadedAsItRuns_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("loaded");
    QTest::addColumn<bool>("message");
    QTest::newRow("one") << QByteArray("1") << 1 << false;
    QTest::newRow("three") << QByteArray("3") << 3 << false;
    QTest::newRow("four") << QByteArray("4") << 4 << false;
    QTest::newRow("zero") << QByteArray("0") << 1 << true;
    QTest::newRow("negative") << QByteArray("-2") << 1 << true;
    QTest::newRow("five") << QByteArray("5") << 4 << true;
    // The largest 32-bit int; it must be limited to 4 like any other high count and not wrap
    // round.
    QTest::newRow("huge") << QByteArray("2147483647") << 4 << true;
    // The quotes are part of the JSON. The text is read as 9, and that is then limited to 4 with a
    // message.
    QTest::newRow("as text") << QByteArray("\"9\"") << 4 << true;
}

void TestSettings::cameraCountLoadedAsItRuns() {
    QFETCH(QByteArray, stored);
    QFETCH(int, loaded);
    QFETCH(bool, message);
    ConfigFixture fx;
    fx.write(fx.path("config.xml"), "{\"cameraCnt\": " + stored + "}");
    zkvtest::LogCapture log;
    monitorConfig.load(fx.settingsPath());
    QCOMPARE(monitorConfig.cameraCnt, loaded);
    QCOMPARE(monitorConfig.activeCameraCount(), loaded);
    const QStringList failures = log.texts(zkv::LK_FAILURE);
    // Exactly one message for a count that was changed and none for 1, 3 or 4, so a user with good
    // settings sees no failure.
    QCOMPARE(failures.size(), message ? 1 : 0);
    if (message)
        QVERIFY2(failures.front().contains("cameraCnt") &&
                     failures.front().contains(QString("%1 used").arg(loaded)),
                 qPrintable(failures.front()));
    monitorConfig.save();
    // The corrected count is stored, so the next start finds a value in range and has nothing to
    // report.
    QCOMPARE(fx.readJson(fx.path("config.xml")).value("cameraCnt").toInt(), loaded);
}

// A camera value outside its range, or not a number, gives its default with a message naming
// the camera, and is saved so: never a threshold near the range's end that no score reaches.
// A missing threshold keeps what the record had; a missing hold is the default.
void TestSettings::cameraValueBounds_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("stored"); // camera2's value; empty: none
    QTest::addColumn<double>("loaded");
    QTest::addColumn<QString>("message");
    const QString t = "ConfThresh";
    const QString outside = "camera2: ConfThresh %1 is outside 0.05 to 0.95; 0.3 used";
    const QString noNumber = "camera2: ConfThresh is not a number; 0.3 used";
    // 0.6 is not the default but what the test puts into the record before loading; a missing key
    // must leave it alone.
    QTest::newRow("threshold missing: kept") << t << QByteArray() << 0.6 << "";
    QTest::newRow("threshold lowest") << t << QByteArray("0.05") << 0.05 << "";
    QTest::newRow("threshold middle") << t << QByteArray("0.45") << 0.45 << "";
    QTest::newRow("threshold highest") << t << QByteArray("0.95") << 0.95 << "";
    QTest::newRow("threshold below") << t << QByteArray("0.04") << 0.3 << outside.arg("0.04");
    QTest::newRow("threshold zero") << t << QByteArray("0") << 0.3 << outside.arg("0");
    QTest::newRow("threshold negative") << t << QByteArray("-1") << 0.3 << outside.arg("-1");
    QTest::newRow("threshold just above") << t << QByteArray("0.951") << 0.3 << outside.arg("0.951");
    QTest::newRow("threshold one") << t << QByteArray("1") << 0.3 << outside.arg("1");
    // Prints as 1e+308 because the message uses the short form of the number.
    QTest::newRow("threshold huge") << t << QByteArray("1e308") << 0.3 << outside.arg("1e+308");
    QTest::newRow("threshold text") << t << QByteArray("\"high\"") << 0.3 << noNumber;
    // For a camera's values a number in quotes counts as no number, unlike for cameraCnt and
    // inferSize.
    QTest::newRow("threshold as text") << t << QByteArray("\"0.5\"") << 0.3 << noNumber;
    QTest::newRow("threshold flag") << t << QByteArray("true") << 0.3 << noNumber;
    QTest::newRow("threshold null") << t << QByteArray("null") << 0.3 << noNumber;
    const QString h = "personHoldMs";
    // The record holds 7000 before the load, so 1000 shows that a missing hold is set to its
    // default and not kept.
    QTest::newRow("hold missing") << h << QByteArray() << 1000.0 << "";
    QTest::newRow("hold zero: each pass") << h << QByteArray("0") << 0.0 << "";
    QTest::newRow("hold some") << h << QByteArray("2500") << 2500.0 << "";
    QTest::newRow("hold longest") << h << QByteArray("10000") << 10000.0 << "";
    // A fraction is cut off, not rounded: 1500.7 gives 1500, and no message.
    QTest::newRow("hold fraction") << h << QByteArray("1500.7") << 1500.0 << "";
    QTest::newRow("hold negative") << h << QByteArray("-1") << 1000.0
                                   << "camera2: personHoldMs -1 is outside 0 to 10000; 1000 used";
    QTest::newRow("hold too long") << h << QByteArray("10001") << 1000.0
                                   << "camera2: personHoldMs 10001 is outside 0 to 10000; 1000 used";
    QTest::newRow("hold text") << h << QByteArray("\"long\"") << 1000.0
                               << "camera2: personHoldMs is not a number; 1000 used";
    QTest::newRow("hold list") << h << QByteArray("[1000]") << 1000.0
                               << "camera2: personHoldMs is not a number; 1000 used";
}

void TestSettings::cameraValueBounds() {
    QFETCH(QString, key);
    QFETCH(QByteArray, stored);
    QFETCH(double, loaded);
    QFETCH(QString, message);
    ConfigFixture fx;
    const QByteArray camera =
        stored.isEmpty() ? QByteArray("{}") : "{\"" + key.toUtf8() + "\": " + stored + "}";
    fx.write(fx.path("config.xml"), "{\"camera2\": " + camera + "}");
    // A reference into monitorConfig. load fills the same record, so the values set here are what
    // a missing key would leave in place.
    TCameraPara& para = monitorConfig.cameraPara[1];
    para.ConfThresh = 0.6;
    para.personHoldMs = 7000;
    // The conditional turns the whole-number hold into a double, so one expected column serves
    // both keys.
    auto value = [&](const TCameraPara& p) { return key == "ConfThresh" ? p.ConfThresh : p.personHoldMs; };
    zkvtest::LogCapture log;
    monitorConfig.load(fx.settingsPath());
    QCOMPARE(value(para), loaded);
    // Compares the full list, so an extra message fails as well as a wrong one.
    QCOMPARE(log.texts(zkv::LK_FAILURE), message.isEmpty() ? QStringList() : QStringList{message});
    monitorConfig.save();
    // A new record without the 0.6 and 7000 set above, read from the saved file, to check what was
    // really stored.
    TCameraPara back;
    back.fromJson(fx.readJson(fx.path("config.xml")).value("camera2").toObject());
    QCOMPARE(value(back), loaded);
}

void TestSettings::streamChoiceLoaded_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("loaded");
    QTest::addColumn<QString>("message");
    for (const QString key : {"detectStream", "displayStream"}) {
        const QString neither = "camera2: " + key + " is neither \"main\" nor \"sub\"; \"main\" used";
        QTest::addRow("%s sub", qPrintable(key)) << key << QByteArray("\"sub\"") << int(ZKV_STREAM_SUB) << "";
        QTest::addRow("%s main", qPrintable(key))
            << key << QByteArray("\"main\"") << int(ZKV_STREAM_MAIN) << "";
        // The comparison is case-sensitive: "Sub" is not accepted as "sub".
        QTest::addRow("%s other case", qPrintable(key))
            << key << QByteArray("\"Sub\"") << int(ZKV_STREAM_MAIN) << neither;
        QTest::addRow("%s number", qPrintable(key))
            << key << QByteArray("1") << int(ZKV_STREAM_MAIN) << neither;
        // A null is reported like a wrong value, while a missing key gives the main stream as
        // well.
        QTest::addRow("%s null", qPrintable(key))
            << key << QByteArray("null") << int(ZKV_STREAM_MAIN) << neither;
    }
}

// A value the monitor cannot use plays the main stream, as before the choice existed, and
// is written back as "main".
void TestSettings::streamChoiceLoaded() {
    QFETCH(QString, key);
    QFETCH(QByteArray, stored);
    QFETCH(int, loaded);
    QFETCH(QString, message);
    ConfigFixture fx;
    fx.write(fx.path("config.xml"), "{\"camera2\": {\"" + key.toUtf8() + "\": " + stored + "}}");
    auto value = [&](const TCameraPara& p) {
        return key == "detectStream" ? p.detectStream : p.displayStream;
    };
    zkvtest::LogCapture log;
    monitorConfig.load(fx.settingsPath());
    QCOMPARE(value(monitorConfig.cameraPara[1]), loaded);
    // The message names the camera and the key, so the same bad value under the other key would
    // not match.
    QCOMPARE(log.texts(zkv::LK_FAILURE), message.isEmpty() ? QStringList() : QStringList{message});
    monitorConfig.save();
    const QJsonObject saved = fx.readJson(fx.path("config.xml")).value("camera2").toObject();
    QCOMPARE(saved.value(key).toString(), QString(loaded == ZKV_STREAM_SUB ? "sub" : "main"));
}

// What worker threads take: a threshold the detector can use and a count within the records,
// whatever the fields hold. Storing a snapshot back leaves zones as written until another list
// is given.
void TestSettings::snapshotsHoldUsableValues() {
    TCameraPara para;
    // A triangle with a corner at (2, 0). It yields no usable zone, as the empty list below shows,
    // but the text as written must survive.
    const QJsonValue written = QJsonArray{QJsonArray{QJsonArray{0, 0}, QJsonArray{2, 0}, QJsonArray{1, 1}}};
    para.fromJson(QJsonObject{{"zones", written}});
    para.ConfThresh = 1.5;
    // The field itself keeps 1.5; the limit is applied when the snapshot is taken.
    QCOMPARE(para.detectPara().confThresh, kConfThreshDefault);
    para.ConfThresh = 0.45;
    TCameraDetectPara detect = para.detectPara();
    QCOMPARE(detect.confThresh, 0.45);
    // The pointer is set even when there is no zone, so whoever takes the snapshot can go through
    // the list without a null check.
    QVERIFY(detect.zones && detect.zones->empty());
    detect.needSaveImg = true;
    detect.saveImgDelayTime = 40;
    detect.personHoldMs = 0;
    // The snapshot still carries the list it was taken with, so the other values are stored and
    // the zones stay as written, including the unusable one.
    para.setDetectPara(detect);
    QVERIFY(para.needSaveImg && para.startPara().needSaveImg);
    QCOMPARE(para.saveImgDelayTime, 40);
    QCOMPARE(para.personHoldMs, 0);
    QCOMPARE(para.toJson().value("zones"), written);
    detect.zones = std::make_shared<const TZoneList>(TZoneList{{{0, 0}, {1, 0}, {1, 1}}});
    para.setDetectPara(detect);
    // Compares the shared pointers, not the points: the record takes over the very list it was
    // given.
    QCOMPARE(para.zones(), detect.zones);
    QCOMPARE(para.toJson().value("zones").toArray().size(), 1);

    TMonitorConfig config;
    config.cameraCnt = 9;
    // As with the threshold, the field may hold 9, but the snapshot is limited to the number of
    // records there are.
    QCOMPARE(config.globalPara().cameraCnt, MAX_CAMERA_CNT);
    TGlobalPara global = config.globalPara();
    global.cameraCnt = 2;
    global.isSaveDetectePic = true;
    global.retention.maxDays = 30;
    config.setGlobalPara(global);
    QCOMPARE(config.cameraCnt, 2);
    QVERIFY(config.isSaveDetectePic);
    QCOMPARE(config.retention.maxDays, 30);
}

void TestSettings::inferSizeBounds_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("loaded");
    QTest::addColumn<bool>("message"); // the user is told the value was not taken
    QTest::newRow("missing") << QByteArray("{}") << 416 << false;
    QTest::newRow("smallest") << QByteArray(R"({"inferSize": 256})") << 256 << false;
    QTest::newRow("640") << QByteArray(R"({"inferSize": 640})") << 640 << false;
    QTest::newRow("largest") << QByteArray(R"({"inferSize": 1280})") << 1280 << false;
    // 224 is 7 times 32 and 1312 is 41 times 32, so these two rows fail by the range of 256 to
    // 1280 alone. 500 lies inside the range and fails because it is no multiple of 32.
    QTest::newRow("below") << QByteArray(R"({"inferSize": 224})") << 416 << true;
    QTest::newRow("above") << QByteArray(R"({"inferSize": 1312})") << 416 << true;
    QTest::newRow("not a multiple of 32") << QByteArray(R"({"inferSize": 500})") << 416 << true;
    QTest::newRow("zero") << QByteArray(R"({"inferSize": 0})") << 416 << true;
    QTest::newRow("negative") << QByteArray(R"({"inferSize": -640})") << 416 << true;
    // A number in quotes is accepted here and needs no message.
    QTest::newRow("as text") << QByteArray(R"({"inferSize": "640"})") << 640 << false;
    // Text that is no number falls back to 416 without the failure message that an unusable number
    // gets.
    QTest::newRow("not a number") << QByteArray(R"({"inferSize": "large"})") << 416 << false;
}

void TestSettings::inferSizeBounds() {
    QFETCH(QByteArray, json);
    QFETCH(int, loaded);
    QFETCH(bool, message);
    ConfigFixture fx;
    fx.write(fx.path("config.xml"), json);
    zkvtest::LogCapture log;
    monitorConfig.load(fx.settingsPath());
    QCOMPARE(monitorConfig.inferSize, loaded);
    const QStringList failures = log.texts(zkv::LK_FAILURE);
    QCOMPARE(failures.size(), message ? 1 : 0);
    if (message)
        QVERIFY2(failures.front().contains("inferSize") && failures.front().contains("416"),
                 qPrintable(failures.front()));
    // What is saved is what the detector uses.
    monitorConfig.save();
    QCOMPARE(fx.readJson(fx.path("config.xml")).value("inferSize").toInt(), loaded);
}

void TestSettings::failedSaveIsReportedAndKeepsOldFile() {
    ConfigFixture fx;
    fx.write(fx.path("blocker"), "a file where a folder should be");
    // The parent of the settings path is a plain file, so no folder can be made there and the save
    // must fail, whatever rights the user has.
    monitorConfig.configPath = fx.path("blocker/config.xml").toStdString();
    zkvtest::LogCapture log;
    monitorConfig.save();
    QCOMPARE(log.texts(zkv::LK_FAILURE).size(), 1);
    QCOMPARE(fx.readAll(fx.path("blocker")), QByteArray("a file where a folder should be"));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_Settings.moc"

void TestSettings::clipValues_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("pre");
    QTest::addColumn<int>("post");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("messages");
    // Without a "clips" entry the defaults hold: off, 5 seconds before, 5 after and 120 at most,
    // with no message.
    QTest::newRow("missing: off") << QByteArray("{}") << false << 5 << 5 << 120 << 0;
    QTest::newRow("lowest")
        << QByteArray(R"({"clips": {"enabled": true, "preSeconds": 0, "postSeconds": 0, "maxSeconds": 10}})")
        << true << 0 << 0 << 10 << 0;
    QTest::newRow("highest")
        << QByteArray(
               R"({"clips": {"enabled": true, "preSeconds": 30, "postSeconds": 60, "maxSeconds": 600}})")
        << true << 30 << 60 << 600 << 0;
    // Each value is one step outside its range: 31 against 30, -1 against 0 and 9 against 10. Each
    // is replaced by itself and gives its own message, so three in all.
    QTest::newRow("each out of range")
        << QByteArray(R"({"clips": {"preSeconds": 31, "postSeconds": -1, "maxSeconds": 9}})") << false << 5
        << 5 << 120 << 3;
    // Clip values are read strictly: 2.5 is refused, not cut to 2, and "60" in quotes is no number
    // here. The missing postSeconds gives no message, which leaves three.
    QTest::newRow("not whole, text, not a flag")
        << QByteArray(R"({"clips": {"enabled": "yes", "preSeconds": 2.5, "maxSeconds": "60"}})") << false << 5
        << 5 << 120 << 3;
}

// Bad clip values give way to their defaults with a message each; what runs is what is saved.
void TestSettings::clipValues() {
    QFETCH(QByteArray, json);
    QFETCH(bool, enabled);
    QFETCH(int, pre);
    QFETCH(int, post);
    QFETCH(int, max);
    QFETCH(int, messages);
    ConfigFixture fx;
    fx.write(fx.path("config.xml"), json);
    zkvtest::LogCapture log;
    monitorConfig.load(fx.settingsPath());
    // Read through the global snapshot, the same way the rest of the program gets the clip
    // settings it runs with.
    const TClipPara clips = monitorConfig.globalPara().clips;
    QCOMPARE(clips.enabled, enabled);
    QCOMPARE(clips.preSeconds, pre);
    QCOMPARE(clips.postSeconds, post);
    QCOMPARE(clips.maxSeconds, max);
    const QStringList failures = log.texts(zkv::LK_FAILURE).filter("clips");
    QCOMPARE(failures.size(), messages);
    monitorConfig.save();
    const QJsonObject saved = fx.readJson(fx.path("config.xml")).value("clips").toObject();
    QCOMPARE(saved.value("enabled").toBool(), enabled);
    QCOMPARE(saved.value("preSeconds").toInt(), pre);
    QCOMPARE(saved.value("postSeconds").toInt(), post);
    QCOMPARE(saved.value("maxSeconds").toInt(), max);
}

// The "retention" object of the settings file and its three fields in the parameter dialog.
#include "ConfigFixture.h"
#include "ui/TFormCameraPara.h"

#include <TestSupport.h>

#include <QDoubleSpinBox>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <algorithm>

using zkvtest::ConfigFixture;

namespace {
// Limits travel from JSON in config.xml into the global monitorConfig and back, by load and save
// or through the dialog's OK button. This helper reads the file afresh instead of asking
// monitorConfig, so it shows what was really stored; without a "retention" object it returns an
// empty one, and the comparison fails. Tests first call load with the fixture's path, since save
// takes no path of its own. monitorConfig outlives each test, so a test has to set up the values
// it relies on.
QJsonObject retentionOf(const ConfigFixture& fixture) {
    return ConfigFixture::readJson(fixture.path("config.xml")).value("retention").toObject();
}
} // namespace

class TestRetentionSettings : public QObject {
    Q_OBJECT
private slots:
    void defaultsAreWrittenAndReadBack();
    void valuesOutOfRangeAreBounded_data();
    void valuesOutOfRangeAreBounded();
    void dialogShowsAndStoresTheLimits();
};

void TestRetentionSettings::defaultsAreWrittenAndReadBack() {
    ConfigFixture fixture;
    // The file has no "retention" object, so the three values checked next can only be defaults.
    ConfigFixture::write(fixture.path("config.xml"), R"({"cameraCnt": 2})");
    monitorConfig.load(fixture.settingsPath());
    QCOMPARE(monitorConfig.retention.minFreePercent, 10);
    QCOMPARE(monitorConfig.retention.maxGB, 0.0);
    QCOMPARE(monitorConfig.retention.maxDays, 0);
    monitorConfig.save();
    QCOMPARE(retentionOf(fixture), (QJsonObject{{"minFreePercent", 10}, {"maxGB", 0.0}, {"maxDays", 0}}));

    ConfigFixture::write(fixture.path("config.xml"),
                         R"({"retention": {"minFreePercent": 20, "maxGB": 0.005, "maxDays": 30}})");
    // A fresh object drops the values of the first half, so what is compared next comes from the
    // file.
    monitorConfig = TMonitorConfig();
    monitorConfig.load(fixture.settingsPath());
    QCOMPARE(monitorConfig.retention.minFreePercent, 20);
    QCOMPARE(monitorConfig.retention.maxGB, 0.005);
    QCOMPARE(monitorConfig.retention.maxDays, 30);
    monitorConfig.save();
    QCOMPARE(retentionOf(fixture), (QJsonObject{{"minFreePercent", 20}, {"maxGB", 0.005}, {"maxDays", 30}}));
}

void TestRetentionSettings::valuesOutOfRangeAreBounded_data() {
    QTest::addColumn<QByteArray>("retention");
    QTest::addColumn<int>("minFreePercent");
    QTest::addColumn<double>("maxGB");
    QTest::addColumn<int>("maxDays");
    // Every row must give all three keys a value that cannot be taken as written, because the test
    // expects a log line for each key. A row with one valid value would fail there.
    QTest::newRow("negative") << QByteArray(R"({"minFreePercent": -5, "maxGB": -1, "maxDays": -3})") << 0
                              << 0.0 << 0;
    // Each value is cut to its upper bound: 150 to 90, 1e9 to 1e6 and 99999 to 36500.
    QTest::newRow("too high") << QByteArray(R"({"minFreePercent": 150, "maxGB": 1e9, "maxDays": 99999})")
                              << 90 << 1e6 << 36500;
    // A wrong type gives the default, not a bound: "all" becomes 10, where a negative number
    // becomes 0.
    QTest::newRow("wrong types") << QByteArray(R"({"minFreePercent": "all", "maxGB": true, "maxDays": null})")
                                 << 10 << 0.0 << 0;
}

void TestRetentionSettings::valuesOutOfRangeAreBounded() {
    QFETCH(QByteArray, retention);
    ConfigFixture fixture;
    // The row's text is pasted in unparsed, so wrong types reach the loader just as a hand-edited
    // file would bring them.
    ConfigFixture::write(fixture.path("config.xml"), R"({"retention": )" + retention + "}");
    // The capture has to exist before load, which is when the reports are made.
    zkvtest::LogCapture log;
    monitorConfig.load(fixture.settingsPath());
    QTEST(monitorConfig.retention.minFreePercent, "minFreePercent");
    QTEST(monitorConfig.retention.maxGB, "maxGB");
    QTEST(monitorConfig.retention.maxDays, "maxDays");
    // Every value that was not taken as written is reported.
    for (const char* key : {"minFreePercent", "maxGB", "maxDays"}) {
        const auto lines = log.lines();
        QVERIFY2(std::any_of(lines.begin(), lines.end(),
                             [&](const zkvtest::LogCapture::Line& l) {
                                 // Only the key's name is looked for, so the wording of the
                                 // message is free to change.
                                 return l.text.find(key) != std::string::npos;
                             }),
                 key);
    }
}

void TestRetentionSettings::dialogShowsAndStoresTheLimits() {
    ConfigFixture fixture;
    monitorConfig.load(fixture.settingsPath());
    // Set after load, which would otherwise replace these values with those from the settings
    // file.
    monitorConfig.retention.minFreePercent = 12;
    monitorConfig.retention.maxGB = 0.004; // finer than the box shows
    monitorConfig.retention.maxDays = 45;
    TFormCameraPara dialog(nullptr);
    dialog.showCameraPara(0);
    auto* minFree = dialog.findChild<QSpinBox*>("sbxMinFreePercent");
    auto* maxGB = dialog.findChild<QDoubleSpinBox*>("sbxMaxGB");
    auto* maxDays = dialog.findChild<QSpinBox*>("sbxMaxDays");
    // The boxes are found by object name, and findChild gives null for a name that does not exist,
    // so this check comes before their first use.
    QVERIFY(minFree && maxGB && maxDays);
    QCOMPARE(minFree->value(), 12);
    QCOMPARE(maxDays->value(), 45);
    QCOMPARE(dialog.findChild<QLabel*>("lblMinFreePercent")->text(), QString("最少空闲空间(%)"));
    QCOMPARE(dialog.findChild<QLabel*>("lblMaxGB")->text(), QString("图片总量上限(GB)"));
    QCOMPARE(dialog.findChild<QLabel*>("lblMaxDays")->text(), QString("图片保留天数"));
    QCOMPARE(maxGB->text(), QString("不限")); // 0.004 shows as 0.00

    // OK without touching the size cap keeps its finer value.
    minFree->setValue(25);
    maxDays->setValue(0);
    QTest::mouseClick(dialog.findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    QCOMPARE(monitorConfig.retention.minFreePercent, 25);
    // The box holds 0.00 here, which it shows as unlimited. Storing that value back would silently
    // remove the 0.004 cap.
    QCOMPARE(monitorConfig.retention.maxGB, 0.004);
    QCOMPARE(monitorConfig.retention.maxDays, 0);
    QCOMPARE(retentionOf(fixture), (QJsonObject{{"minFreePercent", 25}, {"maxGB", 0.004}, {"maxDays", 0}}));

    // The dialog is filled again for a second round, this time with the cap edited, so the value
    // in the box must win over the kept one.
    dialog.showCameraPara(0);
    maxGB->setValue(2.5);
    QTest::mouseClick(dialog.findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    QCOMPARE(monitorConfig.retention.maxGB, 2.5);
    QCOMPARE(retentionOf(fixture).value("maxGB").toDouble(), 2.5);
}

// The dialog needs a full QApplication, so the guiless main will not do here.
QTEST_MAIN(TestRetentionSettings)
#include "tst_RetentionSettings.moc"

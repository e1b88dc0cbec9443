// The event clip fields of the parameter dialog.
#include "ConfigFixture.h"
#include "ui/TFormCameraPara.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

using zkvtest::ConfigFixture;

// Drives the parameter dialog through its widgets, from a settings file to the running settings
// and back to the file. The load into the shared monitorConfig has to come before the dialog is
// shown, and the checks after OK read monitorConfig first and then the saved file.
class TestClipDialog : public QObject {
    Q_OBJECT
private slots:
    void showsAndStoresTheClipSettings();
};

// The boxes show what runs, cannot go outside the ranges, and OK stores and saves them.
void TestClipDialog::showsAndStoresTheClipSettings() {
    ConfigFixture fixture;
    ConfigFixture::write(
        fixture.path("config.xml"),
        R"({"clips": {"enabled": true, "preSeconds": 7, "postSeconds": 3, "maxSeconds": 90}})");
    monitorConfig.load(fixture.settingsPath());
    TFormCameraPara dialog(nullptr);
    dialog.showCameraPara(0);
    auto* enabled = dialog.findChild<QCheckBox*>("chkClips");
    auto* pre = dialog.findChild<QSpinBox*>("sbxClipPre");
    auto* post = dialog.findChild<QSpinBox*>("sbxClipPost");
    auto* longest = dialog.findChild<QSpinBox*>("sbxClipMax");
    // findChild gives null for an unknown object name, so a renamed widget fails here instead of
    // crashing in the checks below.
    QVERIFY(enabled && pre && post && longest);
    QVERIFY(enabled->isChecked());
    QCOMPARE(pre->value(), 7);
    QCOMPARE(post->value(), 3);
    QCOMPARE(longest->value(), 90);

    enabled->setChecked(false);
    pre->setValue(99); // held at 30
    post->setValue(0);
    longest->setValue(1); // held at 10
    QTest::mouseClick(dialog.findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    const TClipPara running = monitorConfig.globalPara().clips;
    QVERIFY(!running.enabled);
    QCOMPARE(running.preSeconds, 30);
    QCOMPARE(running.postSeconds, 0);
    QCOMPARE(running.maxSeconds, 10);
    const QJsonObject saved = ConfigFixture::readJson(fixture.path("config.xml")).value("clips").toObject();
    // Compared with what runs, so the file must hold the limited values 30, 0 and 10, not the 99
    // and 1 set above.
    QCOMPARE(saved, running.toJson());
}

QTEST_MAIN(TestClipDialog)
#include "tst_ClipDialog.moc"

// The parameter dialog: its widgets, how it shows and stores the settings, the changes it
// reports, and when its dependent widgets show.
#include "UiTestSupport.h"

#include "fleet/TFleetPublisher.h"
#include "ui/TFormCameraPara.h"
#include "ui/TSignalManager.h"
#include "vision/TVisionSystem.h"

#include <TestSupport.h>
#include <cameraPluginApi.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTcpServer>

namespace {

void resetSettings() {
    monitorConfig.cameraCnt = 1;
    monitorConfig.cameraType = CT_SIM;
    monitorConfig.isShowLog = false;
    monitorConfig.isSaveDetectePic = false;
    for (TCameraPara& para : monitorConfig.cameraPara) {
        para = TCameraPara();
        para.Account = "admin";
        para.passWord = "secret";
        para.IP = "192.168.1.64";
        para.resolution = 1;
        para.AgreementType = 0;
        para.ConfThresh = 0.5;
        para.saveImgDelayTime = 200;
    }
}

template <class T> T* child(QWidget& form, const char* name) {
    return form.findChild<T*>(name);
}

QJsonObject savedSettings() {
    QJsonObject root;
    zkq::JsonObjectFromFile(zkq::str2qstr(monitorConfig.configPath), root);
    return root;
}

} // namespace

class TestFormCameraPara : public QObject {
    Q_OBJECT
private slots:
    void init() {
        resetSettings();
        visionSystem.mOpenedByProcess = false;
    }
    void widgetTree();
    void captions();
    void showsSettings();
    void changeCode_data();
    void changeCode();
    void storesEveryField();
    void fleetSettingsInGlobalPart();
    void storedCountShownAsItRuns_data();
    void storedCountShownAsItRuns();
    void retargetedPerCamera();
    void dependentWidgetsFollowCheckBoxes();
    void cancelStoresNothing();
    void zonesStoredOnlyWhenChanged();
    void hubSignalClosesDialog();
    void brandHiddenWhenOpenedByHost();
    void cameraOutsideRange();
    void streamChoice_data();
    void streamChoice();
};

void TestFormCameraPara::widgetTree() {
    QWidget parentForm;
    TFormCameraPara dialog(&parentForm);
    QVERIFY(dialog.isWindow());
    QVERIFY(!dialog.parentWidget());
    QCOMPARE(dialog.objectName(), QString("frmCameraPara"));
    QCOMPARE(dialog.size(), QSize(306, 459));
    QVERIFY(zkvuitest::iconPixels(dialog.windowIcon()) > 100);
    QVERIFY(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(dialog.layout()->objectName(), QString("verticalLayout"));
    QCOMPARE(dialog.layout()->itemAt(0)->widget()->objectName(), QString("groupBox"));
    QCOMPARE(dialog.layout()->itemAt(1)->widget()->objectName(), QString("gbCameraPara"));
    QCOMPARE(dialog.layout()->itemAt(2)->widget()->objectName(), QString("groupBox_5"));

    struct Cell {
        const char* layout;
        const char* name;
        int row, column, columns;
    };
    const Cell cells[] = {
        {"gridLayout_2", "lblCameraCnt", 0, 0, 1},
        {"gridLayout_2", "cbxCameraCnt", 0, 1, 1},
        {"gridLayout_2", "chkIsShowLog", 1, 0, 1},
        {"gridLayout_2", "chkDetectePeople", 1, 1, 1},
        {"gridLayout_2", "chkSaveDetectePic", 2, 0, 1},
        {"gridLayout_2", "chkSaveImg", 2, 1, 1},
        {"gridLayout_2", "lblSaveImg", 3, 0, 1},
        {"gridLayout_2", "sbxSaveImg", 3, 1, 1},
        {"gridLayout_2", "label_5", 4, 0, 1},
        {"gridLayout_2", "sbxConfThresh", 4, 1, 1},
        {"gridLayout_2", "groupBox_4", 5, 0, 2},
        {"gridLayout", "label", 0, 0, 1},
        {"gridLayout", "edtAccount", 0, 1, 1},
        {"gridLayout", "label_2", 1, 0, 1},
        {"gridLayout", "edtPassWord", 1, 1, 1},
        {"gridLayout", "label_3", 2, 0, 1},
        {"gridLayout", "edtIP", 2, 1, 1},
        {"gridLayout", "label_4", 3, 0, 1},
        {"gridLayout", "cbbResolution", 3, 1, 1},
        {"gridLayout", "groupBox_3", 4, 0, 2},
        {"gridLayout", "btnEditZones", 5, 0, 1},
        {"gridLayout", "btnClearZones", 5, 1, 1},
        {"gridLayout", "lblZones", 6, 0, 2},
        {"gridLayout", "lblPersonHold", 7, 0, 1},
        {"gridLayout", "sbxPersonHold", 7, 1, 1},
        {"gridLayout", "lblDetectStream", 8, 0, 1},
        {"gridLayout", "cbbDetectStream", 8, 1, 1},
        {"gridLayout", "lblDisplayStream", 9, 0, 1},
        {"gridLayout", "cbbDisplayStream", 9, 1, 1},
        {"gridLayout_3", "btnOK", 0, 0, 1},
        {"gridLayout_3", "btnCancel", 0, 1, 1},
    };
    for (const Cell& cell : cells) {
        auto* grid = dialog.findChild<QGridLayout*>(cell.layout);
        QWidget* widget = child<QWidget>(dialog, cell.name);
        QVERIFY2(grid && widget, cell.name);
        int row, column, rows, columns;
        grid->getItemPosition(grid->indexOf(widget), &row, &column, &rows, &columns);
        QVERIFY2(row == cell.row && column == cell.column && columns == cell.columns, cell.name);
    }
    const QStringList brands{"rbHik", "rbAHua", "rbSimulate"};
    auto* brandLayout = dialog.findChild<QHBoxLayout*>("horizontalLayout_2");
    for (int i = 0; i < brands.size(); ++i)
        QCOMPARE(brandLayout->itemAt(i)->widget()->objectName(), brands[i]);
    auto* protocolLayout = dialog.findChild<QHBoxLayout*>("horizontalLayout");
    QCOMPARE(protocolLayout->itemAt(0)->widget()->objectName(), QString("rbTCP"));
    QCOMPARE(protocolLayout->itemAt(1)->widget()->objectName(), QString("rbUDP"));

    auto* count = child<QComboBox>(dialog, "cbxCameraCnt");
    QCOMPARE(count->count(), 3);
    QStringList counts, resolutions;
    for (int i = 0; i < count->count(); ++i)
        counts << count->itemText(i);
    auto* resolution = child<QComboBox>(dialog, "cbbResolution");
    for (int i = 0; i < resolution->count(); ++i)
        resolutions << resolution->itemText(i);
    QCOMPARE(counts, (QStringList{"1", "2", "4"}));
    QCOMPARE(resolutions, (QStringList{"2560*1440", "1920*1080", "1280*960", "1280*720", "1600*1200"}));
    QCOMPARE(child<QSpinBox>(dialog, "sbxSaveImg")->maximum(), 9999);
    QCOMPARE(child<QSpinBox>(dialog, "sbxSaveImg")->value(), 100);
    QCOMPARE(child<QDoubleSpinBox>(dialog, "sbxConfThresh")->minimum(), 0.05);
    QCOMPARE(child<QDoubleSpinBox>(dialog, "sbxConfThresh")->maximum(), 0.95);
    QCOMPARE(child<QDoubleSpinBox>(dialog, "sbxConfThresh")->singleStep(), 0.1);
    QCOMPARE(child<QSpinBox>(dialog, "sbxPersonHold")->minimum(), 0);
    QCOMPARE(child<QSpinBox>(dialog, "sbxPersonHold")->maximum(), 10000);
    QCOMPARE(child<QLineEdit>(dialog, "edtPassWord")->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog.mTimer.interval(), 500);
    QVERIFY(dialog.mTimer.isActive());
}

void TestFormCameraPara::captions() {
    TFormCameraPara dialog(nullptr);
    const QList<QPair<const char*, const char*>> texts = {
        {"groupBox", "全局参数"},
        {"chkIsShowLog", "显示日志"},
        {"chkDetectePeople", "行人检测"},
        {"chkSaveImg", "保存图片"},
        {"label_5", "置信度"},
        {"groupBox_4", "相机品牌"},
        {"rbHik", "海康"},
        {"rbAHua", "大华"},
        {"rbSimulate", "虚拟"},
        {"lblCameraCnt", "相机个数"},
        {"chkSaveDetectePic", "保存检测图片"},
        {"lblSaveImg", "保存图片延时(ms)"},
        {"gbCameraPara", "相机参数"},
        {"label", "账号"},
        {"label_2", "密码"},
        {"label_3", "IP"},
        {"label_4", "分辨率"},
        {"groupBox_3", "协议类型"},
        {"rbTCP", "TCP"},
        {"rbUDP", "UDP"},
        {"btnEditZones", "编辑区域"},
        {"btnClearZones", "清除区域"},
        {"lblZones", "危险区域：整个画面"},
        {"lblPersonHold", "人员保持时间(ms)"},
        {"lblDetectStream", "检测码流"},
        {"lblDisplayStream", "显示码流"},
        {"btnOK", "确定"},
        {"btnCancel", "取消"},
    };
    for (const auto& text : texts) {
        QWidget* widget = child<QWidget>(dialog, text.first);
        QVERIFY2(widget, text.first);
        QString shown = widget->property("text").toString();
        if (auto* box = qobject_cast<QGroupBox*>(widget)) shown = box->title();
        QCOMPARE(shown, QString::fromUtf8(text.second));
    }
    QVERIFY(child<QGroupBox>(dialog, "groupBox_5")->title().isEmpty());
    for (const char* name : {"cbbDetectStream", "cbbDisplayStream"}) {
        auto* box = child<QComboBox>(dialog, name);
        QCOMPARE(box->count(), 2);
        QCOMPARE(box->itemText(ZKV_STREAM_MAIN), QString::fromUtf8("主码流"));
        QCOMPARE(box->itemText(ZKV_STREAM_SUB), QString::fromUtf8("子码流"));
    }
}

void TestFormCameraPara::showsSettings() {
    monitorConfig.cameraCnt = 4;
    monitorConfig.cameraType = CT_HIK;
    monitorConfig.isShowLog = true;
    monitorConfig.isSaveDetectePic = true;
    TCameraPara& para = monitorConfig.cameraPara[1];
    para.Account = "operator";
    para.passWord = "p@ss 1";
    para.IP = "10.0.0.7";
    para.resolution = 4;
    para.AgreementType = 1;
    para.needDetecte = true;
    para.needSaveImg = true;
    para.ConfThresh = 0.35;
    para.saveImgDelayTime = 1234;
    para.personHoldMs = 2500;
    TFormCameraPara dialog(nullptr);
    dialog.showCameraPara(1);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.mUi.cbxCameraCnt->currentText(), QString("4"));
    QVERIFY(dialog.mUi.rbHik->isChecked() && !dialog.mUi.rbAHua->isChecked() &&
            !dialog.mUi.rbSimulate->isChecked());
    QCOMPARE(dialog.mUi.edtAccount->text(), QString("operator"));
    // The stored password is in the field, masked.
    QCOMPARE(dialog.mUi.edtPassWord->text(), QString("p@ss 1"));
    QCOMPARE(dialog.mUi.edtPassWord->displayText(), QString(6, dialog.mUi.edtPassWord->displayText().at(0)));
    QVERIFY(dialog.mUi.edtPassWord->displayText() != QString("p@ss 1"));
    QCOMPARE(dialog.mUi.edtIP->text(), QString("10.0.0.7"));
    QVERIFY(dialog.mUi.chkIsShowLog->isChecked());
    QVERIFY(dialog.mUi.chkSaveDetectePic->isChecked());
    QCOMPARE(dialog.mUi.cbbResolution->currentIndex(), 4);
    QVERIFY(dialog.mUi.rbUDP->isChecked() && !dialog.mUi.rbTCP->isChecked());
    QVERIFY(dialog.mUi.chkDetectePeople->isChecked());
    QVERIFY(dialog.mUi.chkSaveImg->isChecked());
    QCOMPARE(dialog.mUi.sbxConfThresh->value(), 0.35);
    QCOMPARE(dialog.mUi.sbxSaveImg->value(), 1234);
    QCOMPARE(dialog.mUi.sbxPersonHold->value(), 2500);
}

void TestFormCameraPara::changeCode_data() {
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("resolution");
    QTest::addColumn<bool>("udp");
    QTest::addColumn<QString>("account");
    QTest::addColumn<bool>("detect");
    QTest::addColumn<double>("threshold");
    QTest::addColumn<int>("hold");
    QTest::addColumn<QList<int>>("codes");
    //                                 count resolution udp   account  detect threshold hold codes
    QTest::newRow("nothing") << "1" << 1 << false << "admin" << false << 0.5 << 1000 << QList<int>{0};
    QTest::newRow("count only") << "2" << 1 << false << "admin" << false << 0.5 << 1000 << QList<int>{3, 0};
    QTest::newRow("count and resolution")
        << "2" << 3 << false << "admin" << false << 0.5 << 1000 << QList<int>{3, 2};
    QTest::newRow("resolution only") << "1" << 0 << false << "admin" << false << 0.5 << 1000 << QList<int>{2};
    QTest::newRow("TCP to UDP") << "1" << 1 << true << "admin" << false << 0.5 << 1000 << QList<int>{1};
    QTest::newRow("account") << "1" << 1 << false << "guest" << false << 0.5 << 1000 << QList<int>{1};
    QTest::newRow("account and count")
        << "4" << 1 << false << "guest" << false << 0.5 << 1000 << QList<int>{3, 1};
    QTest::newRow("detection only") << "1" << 1 << false << "admin" << true << 0.5 << 1000 << QList<int>{0};
    QTest::newRow("threshold only") << "1" << 1 << false << "admin" << false << 0.7 << 1000 << QList<int>{0};
    QTest::newRow("account and resolution")
        << "1" << 3 << false << "guest" << false << 0.5 << 1000 << QList<int>{2};
    QTest::newRow("hold only") << "1" << 1 << false << "admin" << false << 0.5 << 0 << QList<int>{0};
}

void TestFormCameraPara::changeCode() {
    QFETCH(QString, count);
    QFETCH(int, resolution);
    QFETCH(bool, udp);
    QFETCH(QString, account);
    QFETCH(bool, detect);
    QFETCH(double, threshold);
    QFETCH(int, hold);
    QFETCH(QList<int>, codes);
    TFormCameraPara dialog(nullptr);
    dialog.showCameraPara(2);
    dialog.mUi.cbxCameraCnt->setCurrentText(count);
    dialog.mUi.cbbResolution->setCurrentIndex(resolution);
    (udp ? dialog.mUi.rbUDP : dialog.mUi.rbTCP)->setChecked(true);
    dialog.mUi.edtAccount->setText(account);
    dialog.mUi.chkDetectePeople->setChecked(detect);
    dialog.mUi.sbxConfThresh->setValue(threshold);
    dialog.mUi.sbxPersonHold->setValue(hold);
    QSignalSpy changes(&visionSystem, SIGNAL(changeParams(int, int)));
    QSignalSpy updates(&signalManager, SIGNAL(sigUpdateRes(bool)));
    QTest::mouseClick(dialog.mUi.btnOK, Qt::LeftButton);
    QList<int> reported;
    for (const QList<QVariant>& change : changes) {
        QCOMPARE(change.at(0).toInt(), 2);
        reported << change.at(1).toInt();
    }
    QCOMPARE(reported, codes);
    QCOMPARE(updates.count(), 1);
    QCOMPARE(updates.first().first().toBool(), true);
    QVERIFY(!dialog.isVisible());
    // Stored and saved.
    const TCameraPara& para = monitorConfig.cameraPara[2];
    QCOMPARE(monitorConfig.cameraCnt, count.toInt());
    QCOMPARE(para.resolution, resolution);
    QCOMPARE(para.AgreementType, udp ? 1 : 0);
    QCOMPARE(QString::fromStdString(para.Account), account);
    QCOMPARE(para.needDetecte, detect);
    QCOMPARE(para.ConfThresh, threshold);
    QCOMPARE(para.personHoldMs, hold);
    const QJsonObject saved = savedSettings();
    QCOMPARE(saved.value("cameraCnt").toInt(), count.toInt());
    QCOMPARE(saved.value("camera3").toObject().value("AgreementType").toInt(), udp ? 1 : 0);
    QCOMPARE(saved.value("camera3").toObject().value("needDetecte").toBool(), detect);
    QCOMPARE(saved.value("camera3").toObject().value("personHoldMs").toInt(), hold);
}

void TestFormCameraPara::storesEveryField() {
    TFormCameraPara dialog(nullptr);
    dialog.showCameraPara(0);
    dialog.mUi.chkIsShowLog->setChecked(true);
    dialog.mUi.chkSaveDetectePic->setChecked(true);
    dialog.mUi.rbAHua->setChecked(true);
    dialog.mUi.edtPassWord->setText("new secret");
    dialog.mUi.edtIP->setText("10.1.1.1");
    dialog.mUi.chkSaveImg->setChecked(true);
    dialog.mUi.sbxSaveImg->setValue(750);
    dialog.mUi.sbxPersonHold->setValue(0);
    QSignalSpy changes(&visionSystem, SIGNAL(changeParams(int, int)));
    dialog.btnOK();
    QCOMPARE(changes.first().at(1).toInt(), 1);
    QVERIFY(monitorConfig.isShowLog);
    QVERIFY(monitorConfig.isSaveDetectePic);
    QCOMPARE(monitorConfig.cameraType, int(CT_AHUA));
    const TCameraPara& para = monitorConfig.cameraPara[0];
    QCOMPARE(para.passWord, std::string("new secret"));
    QCOMPARE(para.IP, std::string("10.1.1.1"));
    QVERIFY(para.needSaveImg);
    QCOMPARE(para.saveImgDelayTime, 750);
    QCOMPARE(para.personHoldMs, 0);
    QCOMPARE(savedSettings()["camera1"].toObject()["personHoldMs"].toInt(-1), 0);
    // Other cameras are untouched.
    QCOMPARE(monitorConfig.cameraPara[1].IP, std::string("192.168.1.64"));
    // The saved file never holds the password in the clear.
    QVERIFY(!QJsonDocument(savedSettings()).toJson().contains("new secret"));
}

// The MQTT fields sit in the global part, show only while MQTT is on, are stored on OK with
// the password protected in the file, and start the fleet output without restarting cameras.
void TestFormCameraPara::fleetSettingsInGlobalPart() {
    monitorConfig.mqtt = TFleetSettings();
    QTcpServer probe; // a loopback port with nothing behind it once closed
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    TFormCameraPara dialog(nullptr);
    dialog.showCameraPara(0);
    auto* box = child<QGroupBox>(dialog, "gbFleet");
    QVERIFY(box && box->isCheckable() && !box->isChecked());
    QVERIFY(dialog.mUi.groupBox->isAncestorOf(box));
    auto* host = child<QLineEdit>(dialog, "edtFleetHost");
    QVERIFY(!host->isVisible());
    box->setChecked(true);
    QVERIFY(host->isVisible());
    QCOMPARE(child<QSpinBox>(dialog, "sbxFleetPort")->value(), 1883);
    QCOMPARE(child<QLineEdit>(dialog, "edtFleetTopicPrefix")->text(), QString("zkvmonitor"));
    QCOMPARE(child<QLineEdit>(dialog, "edtFleetPassWord")->echoMode(), QLineEdit::Password);
    host->setText(" 127.0.0.1 ");
    child<QSpinBox>(dialog, "sbxFleetPort")->setValue(port);
    child<QLineEdit>(dialog, "edtFleetUser")->setText("line1");
    child<QLineEdit>(dialog, "edtFleetPassWord")->setText("fleet secret");
    child<QLineEdit>(dialog, "edtFleetNodeName")->setText("press-1");
    QSignalSpy changes(&visionSystem, SIGNAL(changeParams(int, int)));
    dialog.btnOK();
    QCOMPARE(changes.first().at(1).toInt(), 0);
    QVERIFY(monitorConfig.mqtt.enabled);
    QCOMPARE(monitorConfig.mqtt.host, std::string("127.0.0.1"));
    QCOMPARE(monitorConfig.mqtt.port, port);
    QCOMPARE(monitorConfig.mqtt.passWord, std::string("fleet secret"));
    QCOMPARE(monitorConfig.mqtt.topicBase(), std::string("zkvmonitor/press-1/"));
    const QJsonObject saved = savedSettings()["mqtt"].toObject();
    QCOMPARE(saved["user"].toString(), QString("line1"));
    QVERIFY(!saved["passWord"].toString().isEmpty());
    QVERIFY(!QJsonDocument(savedSettings()).toJson().contains("fleet secret"));
    QVERIFY(fleetPublisher.isRunning());
    fleetPublisher.stopPublishing();
    QVERIFY(!fleetPublisher.isRunning());
}

// A stored count is shown as the monitor runs it, 3 included, and an OK for something else
// stores that count and reports no count change; choosing another item is a change.
void TestFormCameraPara::storedCountShownAsItRuns_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("two") << 2 << "2" << QStringList{"1", "2", "4"};
    QTest::newRow("three") << 3 << "3" << QStringList{"1", "2", "3", "4"};
    QTest::newRow("zero") << 0 << "1" << QStringList{"1", "2", "4"};
    QTest::newRow("nine") << 9 << "4" << QStringList{"1", "2", "4"};
}

void TestFormCameraPara::storedCountShownAsItRuns() {
    QFETCH(int, stored);
    QFETCH(QString, shown);
    QFETCH(QStringList, items);
    monitorConfig.cameraCnt = stored;
    TFormCameraPara dialog(nullptr);
    dialog.mUi.cbxCameraCnt->setCurrentText("2");
    dialog.showCameraPara(0);
    QCOMPARE(dialog.mUi.cbxCameraCnt->currentText(), shown);
    QStringList offered;
    for (int i = 0; i < dialog.mUi.cbxCameraCnt->count(); ++i)
        offered << dialog.mUi.cbxCameraCnt->itemText(i);
    QCOMPARE(offered, items);
    dialog.mUi.chkIsShowLog->setChecked(true);
    QSignalSpy changes(&visionSystem, SIGNAL(changeParams(int, int)));
    dialog.btnOK();
    QCOMPARE(monitorConfig.cameraCnt, shown.toInt());
    QCOMPARE(savedSettings().value("cameraCnt").toInt(), shown.toInt());
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.first().at(1).toInt(), 0);

    // Another item is a change; a count of 3 no longer stored is no longer offered.
    dialog.showCameraPara(0);
    dialog.mUi.cbxCameraCnt->setCurrentText("1");
    dialog.btnOK();
    QCOMPARE(monitorConfig.cameraCnt, 1);
    QCOMPARE(changes.count() > 1 && changes.at(1).at(1).toInt() == 3, shown != "1");
    dialog.showCameraPara(0);
    QCOMPARE(dialog.mUi.cbxCameraCnt->count(), 3);
}

void TestFormCameraPara::retargetedPerCamera() {
    monitorConfig.cameraPara[1].IP = "10.0.0.2";
    monitorConfig.cameraPara[2].IP = "10.0.0.3";
    TFormCameraPara dialog(nullptr);
    dialog.showCameraPara(1);
    QCOMPARE(dialog.windowTitle(), zkq::str2qstr("相机:2参数设置"));
    dialog.mUi.edtIP->setText("edited, not stored");
    dialog.showCameraPara(2);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.mIdx, 2);
    QCOMPARE(dialog.windowTitle(), zkq::str2qstr("相机:3参数设置"));
    QCOMPARE(dialog.mUi.gbCameraPara->title(), zkq::str2qstr("相机3参数"));
    QCOMPARE(dialog.mUi.edtIP->text(), QString("10.0.0.3"));
    QCOMPARE(monitorConfig.cameraPara[1].IP, std::string("10.0.0.2"));
}

void TestFormCameraPara::dependentWidgetsFollowCheckBoxes() {
    monitorConfig.cameraPara[0].needDetecte = true;
    monitorConfig.isSaveDetectePic = true;
    TFormCameraPara dialog(nullptr);
    dialog.showCameraPara(0);
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.mUi.sbxSaveImg->isVisible(), 700);
    QVERIFY(!dialog.mUi.lblSaveImg->isVisible());
    QVERIFY(dialog.mUi.sbxConfThresh->isVisible());
    QVERIFY(dialog.mUi.label_5->isVisible() && dialog.mUi.chkSaveDetectePic->isVisible());
    QVERIFY(dialog.mUi.sbxPersonHold->isVisible() && dialog.mUi.lblPersonHold->isVisible());

    dialog.mUi.chkDetectePeople->setChecked(false);
    dialog.mUi.chkSaveImg->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.mUi.sbxConfThresh->isVisible(), 700);
    QVERIFY(!dialog.mUi.label_5->isVisible() && !dialog.mUi.chkSaveDetectePic->isVisible());
    QVERIFY(!dialog.mUi.sbxPersonHold->isVisible() && !dialog.mUi.lblPersonHold->isVisible());
    QVERIFY(dialog.mUi.sbxSaveImg->isVisible() && dialog.mUi.lblSaveImg->isVisible());
    // The hidden check box is stored all the same.
    dialog.btnOK();
    QVERIFY(monitorConfig.isSaveDetectePic);
    QVERIFY(!monitorConfig.cameraPara[0].needDetecte);
    // The rule runs while the dialog is hidden too.
    dialog.mUi.chkDetectePeople->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.mUi.sbxConfThresh->isHidden(), 700);
}

void TestFormCameraPara::cancelStoresNothing() {
    TFormCameraPara dialog(nullptr);
    dialog.showCameraPara(0);
    dialog.mUi.edtIP->setText("10.9.9.9");
    dialog.mUi.cbxCameraCnt->setCurrentText("4");
    QSignalSpy changes(&visionSystem, SIGNAL(changeParams(int, int)));
    QTest::mouseClick(dialog.mUi.btnCancel, Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(changes.count(), 0);
    QCOMPARE(monitorConfig.cameraPara[0].IP, std::string("192.168.1.64"));
    QCOMPARE(monitorConfig.cameraCnt, 1);
    dialog.showCameraPara(0);
    QCOMPARE(dialog.mUi.edtIP->text(), QString("192.168.1.64"));
}

// OK keeps zones the dialog did not change exactly as written, bad ones included, which count
// the whole picture meanwhile; new zones and cleared zones are stored only on OK.
void TestFormCameraPara::zonesStoredOnlyWhenChanged() {
    const QJsonArray written{QJsonArray{QJsonArray{0.1, 0.1}, QJsonArray{0.5, 0.1}, QJsonArray{0.5, 0.5}},
                             QJsonArray{QJsonArray{0.2, 0.2}, QJsonArray{2.0, 0.2}, QJsonArray{0.2, 0.9}}};
    QJsonObject camera = monitorConfig.cameraPara[0].toJson();
    camera.insert("zones", written);
    QFile file(zkq::str2qstr(monitorConfig.configPath));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(QJsonObject{{"camera1", camera}}).toJson());
    file.close();
    monitorConfig.load(monitorConfig.configPath);
    QVERIFY(monitorConfig.cameraPara[0].zones()->empty());
    TFormCameraPara dialog(nullptr);
    dialog.showCameraPara(0);
    QCOMPARE(dialog.mUi.lblZones->text(), zkq::str2qstr("危险区域：整个画面"));
    dialog.btnOK();
    QCOMPARE(savedSettings()["camera1"].toObject()["zones"].toArray(), written);

    monitorConfig.cameraPara[0].setZones({{{0.1, 0.1}, {0.5, 0.1}, {0.5, 0.5}}});
    monitorConfig.save();
    const QJsonArray good = savedSettings()["camera1"].toObject()["zones"].toArray();
    dialog.showCameraPara(0);
    QTest::mouseClick(dialog.mUi.btnClearZones, Qt::LeftButton);
    QCOMPARE(dialog.mUi.lblZones->text(), zkq::str2qstr("危险区域：整个画面"));
    QCOMPARE(monitorConfig.cameraPara[0].zones()->size(), size_t(1));
    dialog.btnCancel();
    QCOMPARE(savedSettings()["camera1"].toObject()["zones"].toArray(), good);
    dialog.showCameraPara(0);
    QCOMPARE(dialog.mUi.lblZones->text(), zkq::str2qstr("危险区域：1 个"));
    QTest::mouseClick(dialog.mUi.btnClearZones, Qt::LeftButton);
    dialog.btnOK();
    QVERIFY(!savedSettings()["camera1"].toObject().contains("zones"));
    QVERIFY(monitorConfig.cameraPara[0].zones()->empty());
}

void TestFormCameraPara::hubSignalClosesDialog() {
    TFormCameraPara dialog(nullptr);
    dialog.showCameraPara(0);
    QVERIFY(dialog.isVisible());
    emit signalManager.sigCloseFrmCameraPara(true);
    QVERIFY(!dialog.isVisible());
}

void TestFormCameraPara::brandHiddenWhenOpenedByHost() {
    visionSystem.mOpenedByProcess = true;
    monitorConfig.cameraType = CT_HIK;
    TFormCameraPara dialog(nullptr);
    dialog.showCameraPara(0);
    QVERIFY(dialog.mUi.groupBox_4->isHidden());
    QVERIFY(!dialog.mUi.groupBox->isHidden());
    dialog.btnOK();
    QCOMPARE(monitorConfig.cameraType, int(CT_HIK));
}

// Outside 0-3: a message, the widgets keep what they showed, and OK touches no setting.
void TestFormCameraPara::cameraOutsideRange() {
    TFormCameraPara dialog(nullptr);
    dialog.showCameraPara(0);
    zkvtest::LogCapture log;
    dialog.showCameraPara(4);
    QVERIFY(dialog.isVisible());
    QVERIFY(log.contains(1, "(mIdx<0) || (mIdx>=MAX_CAMERA_CNT)"));
    QCOMPARE(dialog.mUi.edtIP->text(), QString("192.168.1.64"));
    dialog.mUi.cbxCameraCnt->setCurrentText("4");
    QSignalSpy changes(&visionSystem, SIGNAL(changeParams(int, int)));
    dialog.btnOK();
    QCOMPARE(changes.count(), 0);
    QCOMPARE(monitorConfig.cameraCnt, 1);
    QVERIFY(!dialog.isVisible());
}

void TestFormCameraPara::streamChoice_data() {
    QTest::addColumn<int>("detect");
    QTest::addColumn<int>("display");
    QTest::addColumn<QString>("detectSaved");
    QTest::addColumn<QString>("displaySaved");
    QTest::newRow("detect on sub") << int(ZKV_STREAM_SUB) << int(ZKV_STREAM_MAIN) << "sub"
                                   << "main";
    QTest::newRow("sub serves both") << int(ZKV_STREAM_SUB) << int(ZKV_STREAM_SUB) << "sub"
                                     << "sub";
    QTest::newRow("main serves both") << int(ZKV_STREAM_MAIN) << int(ZKV_STREAM_MAIN) << "main"
                                      << "main";
}

// Each camera has its own choice; a change reconnects only that camera.
void TestFormCameraPara::streamChoice() {
    QFETCH(int, detect);
    QFETCH(int, display);
    QFETCH(QString, detectSaved);
    QFETCH(QString, displaySaved);
    TCameraPara& other = monitorConfig.cameraPara[0];
    other.detectStream = detect == ZKV_STREAM_SUB ? ZKV_STREAM_MAIN : ZKV_STREAM_SUB;
    other.displayStream = ZKV_STREAM_SUB;
    monitorConfig.cameraPara[1].detectStream = ZKV_STREAM_MAIN;
    monitorConfig.cameraPara[1].displayStream = ZKV_STREAM_MAIN;
    TFormCameraPara dialog(nullptr);
    dialog.showCameraPara(0);
    QCOMPARE(dialog.mUi.cbbDetectStream->currentIndex(), other.detectStream);
    QCOMPARE(dialog.mUi.cbbDisplayStream->currentIndex(), int(ZKV_STREAM_SUB));
    dialog.showCameraPara(1);
    QCOMPARE(dialog.mUi.cbbDetectStream->currentIndex(), int(ZKV_STREAM_MAIN));
    dialog.mUi.cbbDetectStream->setCurrentIndex(detect);
    dialog.mUi.cbbDisplayStream->setCurrentIndex(display);
    QSignalSpy changes(&visionSystem, SIGNAL(changeParams(int, int)));
    dialog.btnOK();
    const bool changed = detect != ZKV_STREAM_MAIN || display != ZKV_STREAM_MAIN;
    QCOMPARE(changes.first().at(0).toInt(), 1);
    QCOMPARE(changes.first().at(1).toInt(), changed ? 1 : 0);
    QCOMPARE(monitorConfig.cameraPara[1].startPara().detectStream, detect);
    QCOMPARE(monitorConfig.cameraPara[1].startPara().displayStream, display);
    QCOMPARE(monitorConfig.cameraPara[0].displayStream, int(ZKV_STREAM_SUB));
    const QJsonObject saved = savedSettings()["camera2"].toObject();
    QCOMPARE(saved["detectStream"].toString(), detectSaved);
    QCOMPARE(saved["displayStream"].toString(), displaySaved);
}

ZKV_UI_TEST_MAIN(TestFormCameraPara)
#include "tst_FormCameraPara.moc"

// The parameter dialog: its widgets, how it shows and stores the settings, the changes it
// reports, and when its dependent widgets show.
#include "UiTestSupport.h"

#include "fleet/TFleetPublisher.h"
#include "fleet/TFleetSettingsBox.h"
#include "ui/TFormCameraPara.h"
#include "ui/TScreenFit.h"
#include "ui/TSettingsPage.h"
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
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTcpServer>

namespace {

// Puts the shared monitorConfig back to a known state in memory only; the settings file keeps what
// the last save wrote until something saves again. A test that edits through the dialog compares
// against these values, so changing one here changes what counts as "unchanged" elsewhere. The
// "nothing" row of changeCode repeats resolution 1, "admin", TCP and 0.5.
void resetSettings() {
    monitorConfig.cameraCnt = 1;
    monitorConfig.cameraType = CT_SIM;
    monitorConfig.isShowLog = false;
    monitorConfig.isSaveDetectePic = false;
    monitorConfig.retention = TRetentionPara();
    monitorConfig.clips = TClipPara();
    monitorConfig.mqtt = TFleetSettings();
    monitorConfig.modbus = TModbusSettings();
    for (TCameraPara& para : monitorConfig.cameraPara) {
        // The whole structure is replaced first, which drops switches, stream choices and zones
        // set by an earlier test; the assignments below must follow it or they would be wiped. The
        // cameras get identical values, so a test that must tell two cameras apart sets its own.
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

// Searches the form's whole tree by object name and type, and yields null when either does not
// match. Tests that walk a table of names check the result; the others dereference it at once, so
// renaming a widget makes them crash rather than fail with a message.
template <class T> T* child(QWidget& form, const char* name) {
    return form.findChild<T*>(name);
}

// Reads the file afresh on each call, so a comparison shows what reached the disk and not what
// monitorConfig holds in memory.
QJsonObject savedSettings() {
    QJsonObject root;
    zkq::JsonObjectFromFile(zkq::str2qstr(monitorConfig.configPath), root);
    return root;
}

// Shown, with every switch on, so that every field of every page shows; focused.
bool showEveryField(TFormCameraPara& dialog) {
    // The switches are set before showCameraPara because the dialog fills its widgets from
    // monitorConfig at that moment; set afterwards they would not reach the check boxes.
    monitorConfig.cameraPara[0].needDetecte = true;
    monitorConfig.cameraPara[0].needSaveImg = true;
    monitorConfig.mqtt.enabled = true;
    monitorConfig.modbus.enabled = true;
    dialog.showCameraPara(0);
    dialog.activateWindow();
    // The window must be active before a test asks for focus, since hasFocus() is true only in the
    // active window. The spin boxes need a further wait: they follow the check boxes on the
    // dialog's 500 ms timer, so 2000 ms leaves room for several ticks.
    return QTest::qWaitForWindowActive(&dialog) &&
           QTest::qWaitFor(
               [&] {
                   // isVisibleTo(groupBox) asks whether the field would show if its box did, so
                   // the answer does not depend on which page is in front.
                   return dialog.mUi.sbxConfThresh->isVisibleTo(dialog.mUi.groupBox) &&
                          dialog.mUi.sbxSaveImg->isVisibleTo(dialog.mUi.groupBox);
               },
               2000);
}

// Where a widget is on its page.
QRect onPage(const QWidget* widget, const TSettingsPage* page) {
    // Measured against the page's scrolled content and not its viewport, so two positions taken
    // before and after a scroll can still be compared. The widget must lie inside that content, as
    // mapTo requires.
    return QRect(widget->mapTo(page->content(), QPoint(0, 0)), widget->size());
}

} // namespace

// Drives the dialog inside the process, through its widgets and slots. Each test builds its own
// dialog on the stack, but monitorConfig, visionSystem, signalManager, fleetPublisher and the
// settings file are shared by the whole run. Whatever a test changes there and init() does not
// reset is met by the tests after it.
class TestFormCameraPara : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row, so rows do not
    // build on one another.
    void init() {
        resetSettings();
        // brandHiddenWhenOpenedByHost sets this flag and leaves it set; without the reset the
        // brand box would be hidden in later tests.
        visionSystem.mOpenedByProcess = false;
    }
    void widgetTree();
    void captions();
    void showsSettings();
    // Qt Test pairs a test with its rows by name: the slot with the suffix _data fills the table
    // that the slot without it fetches from. Renaming one of a pair without the other leaves the
    // test without its data.
    void changeCode_data();
    void changeCode();
    void storesEveryField();
    void fleetSettingsOnFleetPage();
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
    void tabOrderTopToBottom_data();
    void tabOrderTopToBottom();
    void enterIsOkEscapeIsCancel_data();
    void enterIsOkEscapeIsCancel();
    void ctrlTabTurnsPages();
    void wholePagesOnALargeScreen();
    void fitInside_data();
    void fitInside();
};

// Looks at the dialog as constructed, before showCameraPara. Size, item counts and spin box values
// here are the starting ones; showing a camera may change them.
void TestFormCameraPara::widgetTree() {
    QWidget parentForm;
    TFormCameraPara dialog(&parentForm);
    QVERIFY(dialog.isWindow());
    // The form passed in does not become the Qt parent, so it neither owns nor deletes the dialog,
    // and the two lifetimes are independent.
    QVERIFY(!dialog.parentWidget());
    QCOMPARE(dialog.objectName(), QString("frmCameraPara"));
    // Valid only before the first showing, because opening enlarges the dialog so that its pages
    // fit, as wholePagesOnALargeScreen checks.
    QCOMPARE(dialog.size(), QSize(306, 459));
    QVERIFY(zkvuitest::iconPixels(dialog.windowIcon()) > 100);
    QVERIFY(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(dialog.layout()->objectName(), QString("verticalLayout"));
    QCOMPARE(dialog.layout()->itemAt(0)->widget(), dialog.mUi.tabPages);
    QCOMPARE(dialog.layout()->itemAt(1)->widget()->objectName(), QString("groupBox_5"));
    // The pages, each its boxes top to bottom.
    const QList<QStringList> pages{{"groupBox", "gbCameraPara"},
                                   {"gbZones", "gbDetection"},
                                   {"gbRetention", "gbClips"},
                                   {"gbFleet", "gbModbus"}};
    QCOMPARE(dialog.mUi.tabPages->count(), pages.size());
    for (int i = 0; i < pages.size(); ++i) {
        auto* page = qobject_cast<TSettingsPage*>(dialog.mUi.tabPages->widget(i));
        QVERIFY(page);
        QStringList boxes;
        // Layout items that hold no widget, such as spacers, are passed over, so only the order of
        // the boxes counts.
        for (int item = 0; item < page->content()->layout()->count(); ++item)
            if (QWidget* box = page->content()->layout()->itemAt(item)->widget()) boxes << box->objectName();
        QCOMPARE(boxes, pages[i]);
    }
    // Enter in a field acts as OK through the default button; enterIsOkEscapeIsCancel checks the
    // effect.
    QVERIFY(dialog.mUi.btnOK->isDefault());

    // Where a widget is expected in a named grid. The last number is the column span:
    // {"gridLayout_2", "groupBox_4", 5, 0, 2} means row 5, starting at column 0, across two
    // columns.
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
        {"gridZones", "btnEditZones", 0, 0, 1},
        {"gridZones", "btnClearZones", 0, 1, 1},
        {"gridZones", "lblZones", 1, 0, 2},
        {"gridDetection", "lblPersonHold", 0, 0, 1},
        {"gridDetection", "sbxPersonHold", 0, 1, 1},
        {"gridDetection", "lblDetectStream", 1, 0, 1},
        {"gridDetection", "cbbDetectStream", 1, 1, 1},
        {"gridDetection", "lblDisplayStream", 2, 0, 1},
        {"gridDetection", "cbbDisplayStream", 2, 1, 1},
        {"gridLayout_3", "btnOK", 0, 0, 1},
        {"gridLayout_3", "btnCancel", 0, 1, 1},
    };
    for (const Cell& cell : cells) {
        auto* grid = dialog.findChild<QGridLayout*>(cell.layout);
        QWidget* widget = child<QWidget>(dialog, cell.name);
        QVERIFY2(grid && widget, cell.name);
        int row, column, rows, columns;
        // getItemPosition fills the row span too, since it takes four outputs; the comparison
        // leaves it out.
        grid->getItemPosition(grid->indexOf(widget), &row, &column, &rows, &columns);
        QVERIFY2(row == cell.row && column == cell.column && columns == cell.columns, cell.name);
    }
    // These rows sit in horizontal box layouts, which have no cells, so the order of the items is
    // what is checked.
    const QStringList brands{"rbHik", "rbAHua", "rbSimulate"};
    auto* brandLayout = dialog.findChild<QHBoxLayout*>("horizontalLayout_2");
    for (int i = 0; i < brands.size(); ++i)
        QCOMPARE(brandLayout->itemAt(i)->widget()->objectName(), brands[i]);
    auto* protocolLayout = dialog.findChild<QHBoxLayout*>("horizontalLayout");
    QCOMPARE(protocolLayout->itemAt(0)->widget()->objectName(), QString("rbTCP"));
    QCOMPARE(protocolLayout->itemAt(1)->widget()->objectName(), QString("rbUDP"));

    auto* count = child<QComboBox>(dialog, "cbxCameraCnt");
    // Three items before any camera is shown. A stored count of 3 adds a fourth for as long as it
    // is stored, see storedCountShownAsItRuns.
    QCOMPARE(count->count(), 3);
    QStringList counts, resolutions;
    for (int i = 0; i < count->count(); ++i)
        counts << count->itemText(i);
    auto* resolution = child<QComboBox>(dialog, "cbbResolution");
    for (int i = 0; i < resolution->count(); ++i)
        resolutions << resolution->itemText(i);
    QCOMPARE(counts, (QStringList{"1", "2", "4"}));
    // The order matters as much as the texts, because the settings store the index: resolution 1
    // means 1920*1080 and 4 means 1600*1200.
    QCOMPARE(resolutions, (QStringList{"2560*1440", "1920*1080", "1280*960", "1280*720", "1600*1200"}));
    QCOMPARE(child<QSpinBox>(dialog, "sbxSaveImg")->maximum(), 9999);
    QCOMPARE(child<QSpinBox>(dialog, "sbxSaveImg")->value(), 100);
    // QCOMPARE compares doubles with a small relative tolerance, so the rounding of 0.05 in binary
    // does not matter here.
    QCOMPARE(child<QDoubleSpinBox>(dialog, "sbxConfThresh")->minimum(), 0.05);
    QCOMPARE(child<QDoubleSpinBox>(dialog, "sbxConfThresh")->maximum(), 0.95);
    QCOMPARE(child<QDoubleSpinBox>(dialog, "sbxConfThresh")->singleStep(), 0.1);
    QCOMPARE(child<QSpinBox>(dialog, "sbxPersonHold")->minimum(), 0);
    QCOMPARE(child<QSpinBox>(dialog, "sbxPersonHold")->maximum(), 10000);
    QCOMPARE(child<QLineEdit>(dialog, "edtPassWord")->echoMode(), QLineEdit::Password);
    // This timer makes the dependent fields follow their check boxes. The waits of 700 ms in
    // dependentWidgetsFollowCheckBoxes are one interval plus a margin, so a longer interval would
    // break them.
    QCOMPARE(dialog.mTimer.interval(), 500);
    // It runs from construction on, before the dialog has been shown.
    QVERIFY(dialog.mTimer.isActive());
}

// Compares the captions before any camera is shown. Showing one rewrites some of them: the title
// of gbCameraPara then carries the camera's number, as retargetedPerCamera expects.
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
        {"gbZones", "危险区域"},
        {"gbDetection", "检测与显示"},
        {"gbRetention", "磁盘空间"},
        {"gbClips", "事件视频"},
        {"btnOK", "确定"},
        {"btnCancel", "取消"},
    };
    for (const auto& text : texts) {
        QWidget* widget = child<QWidget>(dialog, text.first);
        QVERIFY2(widget, text.first);
        // A QGroupBox has no "text" property, so this gives an empty string for one; the line
        // below takes its title instead.
        QString shown = widget->property("text").toString();
        if (auto* box = qobject_cast<QGroupBox*>(widget)) shown = box->title();
        QCOMPARE(shown, QString::fromUtf8(text.second));
    }
    QVERIFY(child<QGroupBox>(dialog, "groupBox_5")->title().isEmpty());
    QStringList tabs;
    for (int i = 0; i < dialog.mUi.tabPages->count(); ++i)
        tabs << dialog.mUi.tabPages->tabText(i);
    // The tab order is also the page index the other tests use: 0 to 3 from left to right.
    QCOMPARE(tabs, (QStringList{"常规", "相机", "存储", "集群"}));
    for (const char* name : {"cbbDetectStream", "cbbDisplayStream"}) {
        auto* box = child<QComboBox>(dialog, name);
        QCOMPARE(box->count(), 2);
        // The item index has to equal the stream constant, because tests and settings use
        // currentIndex() directly as the stream value. Swapping the items would silently swap the
        // streams.
        QCOMPARE(box->itemText(ZKV_STREAM_MAIN), QString::fromUtf8("主码流"));
        QCOMPARE(box->itemText(ZKV_STREAM_SUB), QString::fromUtf8("子码流"));
    }
}

// Camera 1 gets values that differ from those resetSettings gave the others, so a dialog that read
// the wrong camera would fail.
void TestFormCameraPara::showsSettings() {
    monitorConfig.cameraCnt = 4;
    monitorConfig.cameraType = CT_HIK;
    monitorConfig.isShowLog = true;
    monitorConfig.isSaveDetectePic = true;
    TCameraPara& para = monitorConfig.cameraPara[1];
    para.Account = "operator";
    para.passWord = "p@ss 1";
    para.IP = "10.0.0.7";
    // The last of the five items, index 4, so a list that lost an entry shows up here.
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
    // "p@ss 1" has six characters, so the display must be six copies of one mask character. Which
    // character that is depends on the style, hence it is taken from the text itself.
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

// The rows fix which codes one OK reports. A changed count gives 3 and comes first, as a report of
// its own. Exactly one further code follows: 2 if the resolution changed, otherwise 1 if account
// or protocol changed, otherwise 0. So "account and count" gives 3, 1, while "account and
// resolution" gives just 2.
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
    // Index 0 instead of the stored 1; the count stays, so no 3 precedes the 2.
    QTest::newRow("resolution only") << "1" << 0 << false << "admin" << false << 0.5 << 1000 << QList<int>{2};
    QTest::newRow("TCP to UDP") << "1" << 1 << true << "admin" << false << 0.5 << 1000 << QList<int>{1};
    QTest::newRow("account") << "1" << 1 << false << "guest" << false << 0.5 << 1000 << QList<int>{1};
    QTest::newRow("account and count")
        << "4" << 1 << false << "guest" << false << 0.5 << 1000 << QList<int>{3, 1};
    // Detection, threshold and hold time are reported as 0, the same code as an OK with nothing
    // changed, though their new values are stored.
    QTest::newRow("detection only") << "1" << 1 << false << "admin" << true << 0.5 << 1000 << QList<int>{0};
    QTest::newRow("threshold only") << "1" << 1 << false << "admin" << false << 0.7 << 1000 << QList<int>{0};
    // Both fields changed, yet there is a single report: the resolution's 2 takes the place of the
    // account's 1.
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
    // Camera index 2 while the stored count is 1: the dialog opens for a camera beyond the count
    // in use. In the file the same camera is "camera3", as the keys there count from 1.
    dialog.showCameraPara(2);
    dialog.mUi.cbxCameraCnt->setCurrentText(count);
    dialog.mUi.cbbResolution->setCurrentIndex(resolution);
    (udp ? dialog.mUi.rbUDP : dialog.mUi.rbTCP)->setChecked(true);
    dialog.mUi.edtAccount->setText(account);
    dialog.mUi.chkDetectePeople->setChecked(detect);
    dialog.mUi.sbxConfThresh->setValue(threshold);
    dialog.mUi.sbxPersonHold->setValue(hold);
    // Both spies start after the edits, so they record only what pressing OK emits. The string
    // form of SIGNAL is matched at run time: if the signature no longer fits, the spy stays empty
    // instead of failing to compile.
    QSignalSpy changes(&visionSystem, SIGNAL(changeParams(int, int)));
    QSignalSpy updates(&signalManager, SIGNAL(sigUpdateRes(bool)));
    QTest::mouseClick(dialog.mUi.btnOK, Qt::LeftButton);
    QList<int> reported;
    // Each report carries the camera index first and the code second; the index must be the one
    // the dialog was opened for.
    for (const QList<QVariant>& change : changes) {
        QCOMPARE(change.at(0).toInt(), 2);
        reported << change.at(1).toInt();
    }
    QCOMPARE(reported, codes);
    // One update per OK however many codes were sent: the row "count only" reports 3 and 0 but
    // still gives a single signal.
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
    // Checked separately from the values in memory, because an OK that stored without saving would
    // pass the comparisons above.
    const QJsonObject saved = savedSettings();
    QCOMPARE(saved.value("cameraCnt").toInt(), count.toInt());
    QCOMPARE(saved.value("camera3").toObject().value("AgreementType").toInt(), udp ? 1 : 0);
    QCOMPARE(saved.value("camera3").toObject().value("needDetecte").toBool(), detect);
    QCOMPARE(saved.value("camera3").toObject().value("personHoldMs").toInt(), hold);
}

// One OK stores the changes of every page.
void TestFormCameraPara::storesEveryField() {
    // Fields of several pages are set without turning to them, since the widgets exist from
    // construction on whether or not their page is in front.
    TFormCameraPara dialog(nullptr);
    dialog.showCameraPara(0);
    dialog.mUi.retention.sbxMaxDays->setValue(30);
    dialog.mUi.clips.chkClips->setChecked(true);
    dialog.mUi.cbbDisplayStream->setCurrentIndex(ZKV_STREAM_SUB);
    dialog.mUi.chkIsShowLog->setChecked(true);
    dialog.mUi.chkSaveDetectePic->setChecked(true);
    dialog.mUi.rbAHua->setChecked(true);
    dialog.mUi.edtPassWord->setText("new secret");
    dialog.mUi.edtIP->setText("10.1.1.1");
    dialog.mUi.chkSaveImg->setChecked(true);
    dialog.mUi.sbxSaveImg->setValue(750);
    dialog.mUi.sbxPersonHold->setValue(0);
    QSignalSpy changes(&visionSystem, SIGNAL(changeParams(int, int)));
    // Calls the slot directly; changeCode goes through a real click, which also proves that the
    // button is connected.
    dialog.btnOK();
    // Several fields changed here that can each matter to the connection, so this code does not
    // tell which one caused it; changeCode and streamChoice test such fields by themselves.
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
    // The default of -1 tells a stored 0 from a missing key, which would otherwise read as 0 too.
    QCOMPARE(savedSettings()["camera1"].toObject()["personHoldMs"].toInt(-1), 0);
    QCOMPARE(para.displayStream, int(ZKV_STREAM_SUB));
    QCOMPARE(monitorConfig.retention.maxDays, 30);
    // Read through globalPara() and not from monitorConfig.clips, so the check also covers handing
    // the setting on.
    QVERIFY(monitorConfig.globalPara().clips.enabled);
    QCOMPARE(savedSettings()["retention"].toObject()["maxDays"].toInt(), 30);
    // Other cameras are untouched.
    QCOMPARE(monitorConfig.cameraPara[1].IP, std::string("192.168.1.64"));
    // The saved file never holds the password in the clear.
    QVERIFY(!QJsonDocument(savedSettings()).toJson().contains("new secret"));
}

// The MQTT fields sit on the Fleet page, show only while MQTT is on, are stored on OK with
// the password protected in the file, and start the fleet output without restarting cameras.
void TestFormCameraPara::fleetSettingsOnFleetPage() {
    QTcpServer probe; // a loopback port with nothing behind it once closed
    probe.listen(QHostAddress::LocalHost, 0);
    // The port has to be read before close(), because a server that no longer listens reports port
    // 0.
    const int port = probe.serverPort();
    probe.close();
    TFormCameraPara dialog(nullptr);
    dialog.showCameraPara(0);
    auto* box = child<QGroupBox>(dialog, "gbFleet");
    QVERIFY(box && box->isCheckable() && !box->isChecked());
    QVERIFY(dialog.mUi.pageFleet->isAncestorOf(box));
    // isVisible() is false for a widget on a page that is not in front, so without this the next
    // check would pass for the wrong reason and the one after it would fail.
    dialog.mUi.tabPages->setCurrentWidget(dialog.mUi.pageFleet);
    auto* host = child<QLineEdit>(dialog, "edtFleetHost");
    QVERIFY(!host->isVisible());
    // The fields appear at once with the group box's check mark; no wait for the timer is needed,
    // unlike the fields that depend on check boxes of the General page.
    box->setChecked(true);
    QVERIFY(host->isVisible());
    QCOMPARE(child<QSpinBox>(dialog, "sbxFleetPort")->value(), 1883);
    QCOMPARE(child<QLineEdit>(dialog, "edtFleetTopicPrefix")->text(), QString("zkvmonitor"));
    QCOMPARE(child<QLineEdit>(dialog, "edtFleetPassWord")->echoMode(), QLineEdit::Password);
    // The spaces are deliberate: the stored host is compared without them, so OK has to trim the
    // text.
    host->setText(" 127.0.0.1 ");
    child<QSpinBox>(dialog, "sbxFleetPort")->setValue(port);
    child<QLineEdit>(dialog, "edtFleetUser")->setText("line1");
    child<QLineEdit>(dialog, "edtFleetPassWord")->setText("fleet secret");
    child<QLineEdit>(dialog, "edtFleetNodeName")->setText("press-1");
    QSignalSpy changes(&visionSystem, SIGNAL(changeParams(int, int)));
    dialog.btnOK();
    // Code 0, although the fleet settings changed: the first report names neither a count, a
    // resolution nor a connection change.
    QCOMPARE(changes.first().at(1).toInt(), 0);
    QVERIFY(monitorConfig.mqtt.enabled);
    QCOMPARE(monitorConfig.mqtt.host, std::string("127.0.0.1"));
    QCOMPARE(monitorConfig.mqtt.port, port);
    QCOMPARE(monitorConfig.mqtt.passWord, std::string("fleet secret"));
    // Prefix and node name are joined with slashes and a closing one: "zkvmonitor" and "press-1"
    // give "zkvmonitor/press-1/".
    QCOMPARE(monitorConfig.mqtt.topicBase(), std::string("zkvmonitor/press-1/"));
    const QJsonObject saved = savedSettings()["mqtt"].toObject();
    QCOMPARE(saved["user"].toString(), QString("line1"));
    QVERIFY(!saved["passWord"].toString().isEmpty());
    QVERIFY(!QJsonDocument(savedSettings()).toJson().contains("fleet secret"));
    // Nothing listens on the port, so running means only that the publisher was started, not that
    // it reached a broker.
    QVERIFY(fleetPublisher.isRunning());
    // The publisher is global and outlives the dialog; left running it would carry on into the
    // following tests.
    fleetPublisher.stopPublishing();
    QVERIFY(!fleetPublisher.isRunning());
}

// A stored count is shown as the monitor runs it, 3 included, and an OK for something else
// stores that count and reports no count change; choosing another item is a change.
void TestFormCameraPara::storedCountShownAsItRuns_data() {
    // Stored counts outside 1 to 4 are shown as the nearest end, so 0 becomes "1" and 9 becomes
    // "4". A stored 3 is kept and gets an item of its own, put in between 2 and 4.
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
    // Moves the box off its starting item first, so that the text checked below must come from the
    // stored count.
    dialog.mUi.cbxCameraCnt->setCurrentText("2");
    dialog.showCameraPara(0);
    QCOMPARE(dialog.mUi.cbxCameraCnt->currentText(), shown);
    QStringList offered;
    for (int i = 0; i < dialog.mUi.cbxCameraCnt->count(); ++i)
        offered << dialog.mUi.cbxCameraCnt->itemText(i);
    QCOMPARE(offered, items);
    // A change that has nothing to do with the count, so that this OK should report code 0 alone.
    dialog.mUi.chkIsShowLog->setChecked(true);
    QSignalSpy changes(&visionSystem, SIGNAL(changeParams(int, int)));
    dialog.btnOK();
    // OK writes the count as shown, so a stored 9 is replaced by 4 in memory and in the file.
    QCOMPARE(monitorConfig.cameraCnt, shown.toInt());
    QCOMPARE(savedSettings().value("cameraCnt").toInt(), shown.toInt());
    // One report means no 3 was sent. The new count is therefore compared with the count as it
    // runs: for a stored 9, shown as 4, storing 4 is no change.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.first().at(1).toInt(), 0);

    // Another item is a change; a count of 3 no longer stored is no longer offered.
    dialog.showCameraPara(0);
    dialog.mUi.cbxCameraCnt->setCurrentText("1");
    dialog.btnOK();
    QCOMPARE(monitorConfig.cameraCnt, 1);
    // The spy still holds the report of the first OK at index 0, so the second OK starts at index
    // 1. Where "1" was already shown, as for a stored 0, choosing it is no change and index 1
    // holds a code other than 3; in the other rows it must be 3. The count is tested first to keep
    // at(1) in range.
    QCOMPARE(changes.count() > 1 && changes.at(1).at(1).toInt() == 3, shown != "1");
    dialog.showCameraPara(0);
    // Back to three items, also in the row where 3 had been offered, since the stored count is now
    // 1.
    QCOMPARE(dialog.mUi.cbxCameraCnt->count(), 3);
}

// Calling showCameraPara again on an open dialog switches it to another camera: the widgets are
// refilled and unsaved edits of the previous camera are dropped without being stored.
void TestFormCameraPara::retargetedPerCamera() {
    monitorConfig.cameraPara[1].IP = "10.0.0.2";
    monitorConfig.cameraPara[2].IP = "10.0.0.3";
    TFormCameraPara dialog(nullptr);
    dialog.showCameraPara(1);
    // Titles count cameras from 1 while the index starts at 0, so index 1 reads as camera 2.
    QCOMPARE(dialog.windowTitle(), zkq::str2qstr("相机:2参数设置"));
    dialog.mUi.edtIP->setText("edited, not stored");
    dialog.mUi.tabPages->setCurrentWidget(dialog.mUi.pageCamera);
    dialog.showCameraPara(2);
    // Still open: the page stays.
    QCOMPARE(dialog.mUi.tabPages->currentWidget(), dialog.mUi.pageCamera);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.mIdx, 2);
    QCOMPARE(dialog.windowTitle(), zkq::str2qstr("相机:3参数设置"));
    QCOMPARE(dialog.mUi.gbCameraPara->title(), zkq::str2qstr("相机3参数"));
    QCOMPARE(dialog.mUi.edtIP->text(), QString("10.0.0.3"));
    // The edit made while camera 1 was shown must not reach its settings when the dialog moves on.
    QCOMPARE(monitorConfig.cameraPara[1].IP, std::string("10.0.0.2"));
}

// The fields are shown or hidden by the 500 ms timer and not at the moment a box is clicked, so
// each change is followed by one wait. The widgets checked right after that wait must have changed
// in the same tick.
void TestFormCameraPara::dependentWidgetsFollowCheckBoxes() {
    monitorConfig.cameraPara[0].needDetecte = true;
    monitorConfig.isSaveDetectePic = true;
    TFormCameraPara dialog(nullptr);
    dialog.showCameraPara(0);
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Image saving is off after resetSettings, so its delay field has to disappear within one
    // tick.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.mUi.sbxSaveImg->isVisible(), 700);
    QVERIFY(!dialog.mUi.lblSaveImg->isVisible());
    QVERIFY(dialog.mUi.sbxConfThresh->isVisible());
    QVERIFY(dialog.mUi.label_5->isVisible() && dialog.mUi.chkSaveDetectePic->isVisible());
    // On the Camera page.
    QVERIFY(!dialog.mUi.sbxPersonHold->isHidden() && !dialog.mUi.lblPersonHold->isHidden());

    dialog.mUi.chkDetectePeople->setChecked(false);
    dialog.mUi.chkSaveImg->setChecked(true);
    // Detection off and image saving on were set together, so one wait covers both directions: the
    // threshold goes and the delay appears.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.mUi.sbxConfThresh->isVisible(), 700);
    QVERIFY(!dialog.mUi.label_5->isVisible() && !dialog.mUi.chkSaveDetectePic->isVisible());
    // isHidden() and not isVisible(): these two are on the Camera page, which is not in front, so
    // isVisible() would be false whatever the rule did.
    QVERIFY(dialog.mUi.sbxPersonHold->isHidden() && dialog.mUi.lblPersonHold->isHidden());
    QVERIFY(dialog.mUi.sbxSaveImg->isVisible() && dialog.mUi.lblSaveImg->isVisible());
    // The hidden check box is stored all the same.
    dialog.btnOK();
    // Hiding the box must not clear it. OK reads its check mark even when it does not show, so
    // turning detection off does not lose this setting.
    QVERIFY(monitorConfig.isSaveDetectePic);
    QVERIFY(!monitorConfig.cameraPara[0].needDetecte);
    // The rule runs while the dialog is hidden too.
    dialog.mUi.chkDetectePeople->setChecked(true);
    // The dialog is closed by now, so isVisible() could not become true; isHidden() tells the
    // field's own state apart from that of the window.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.mUi.sbxConfThresh->isHidden(), 700);
}

// Changes on every page, then Cancel: none is stored, and the next opening shows the stored
// values on the first page.
void TestFormCameraPara::cancelStoresNothing() {
    TFormCameraPara dialog(nullptr);
    dialog.showCameraPara(0);
    dialog.mUi.edtIP->setText("10.9.9.9");
    dialog.mUi.cbxCameraCnt->setCurrentText("4");
    dialog.mUi.sbxPersonHold->setValue(0);
    dialog.mUi.retention.sbxMaxDays->setValue(9);
    dialog.mUi.gbFleet->setChecked(true);
    dialog.mUi.tabPages->setCurrentWidget(dialog.mUi.pageFleet);
    // Created before the click, so any report that Cancel sent would be counted.
    QSignalSpy changes(&visionSystem, SIGNAL(changeParams(int, int)));
    QTest::mouseClick(dialog.mUi.btnCancel, Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(changes.count(), 0);
    QCOMPARE(monitorConfig.cameraPara[0].IP, std::string("192.168.1.64"));
    QCOMPARE(monitorConfig.cameraCnt, 1);
    // Compared with a freshly built TCameraPara, so the test keeps working if the default hold
    // time changes.
    QCOMPARE(monitorConfig.cameraPara[0].personHoldMs, TCameraPara().personHoldMs);
    QCOMPARE(monitorConfig.retention.maxDays, 0);
    QVERIFY(!monitorConfig.mqtt.enabled);
    dialog.showCameraPara(0);
    // A dialog that was closed starts on the first page again, whereas one that is still open
    // keeps its page, see retargetedPerCamera.
    QCOMPARE(dialog.mUi.tabPages->currentIndex(), 0);
    // Cancel leaves the widgets' text unimportant: the next showing refills them from
    // monitorConfig.
    QCOMPARE(dialog.mUi.edtIP->text(), QString("192.168.1.64"));
    QCOMPARE(dialog.mUi.retention.sbxMaxDays->value(), 0);
    QVERIFY(!dialog.mUi.gbFleet->isChecked());
}

// OK keeps zones the dialog did not change exactly as written, bad ones included, which count
// the whole picture meanwhile; new zones and cleared zones are stored only on OK.
void TestFormCameraPara::zonesStoredOnlyWhenChanged() {
    // The first zone is good; the second has a corner at x = 2.0, outside the picture, whose
    // coordinates run from 0 to 1.
    const QJsonArray written{QJsonArray{QJsonArray{0.1, 0.1}, QJsonArray{0.5, 0.1}, QJsonArray{0.5, 0.5}},
                             QJsonArray{QJsonArray{0.2, 0.2}, QJsonArray{2.0, 0.2}, QJsonArray{0.2, 0.9}}};
    QJsonObject camera = monitorConfig.cameraPara[0].toJson();
    camera.insert("zones", written);
    QFile file(zkq::str2qstr(monitorConfig.configPath));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(QJsonObject{{"camera1", camera}}).toJson());
    // Closing writes out the buffered data; load() just below would otherwise read an incomplete
    // file.
    file.close();
    monitorConfig.load(monitorConfig.configPath);
    // One bad zone empties the whole list, the good one included. An empty list stands for the
    // whole picture, which the label below shows.
    QVERIFY(monitorConfig.cameraPara[0].zones()->empty());
    TFormCameraPara dialog(nullptr);
    dialog.showCameraPara(0);
    QCOMPARE(dialog.mUi.lblZones->text(), zkq::str2qstr("危险区域：整个画面"));
    dialog.btnOK();
    // The array comes back just as written, 2.0 included, although the list in use is empty.
    // Writing the list in use instead would erase the user's zones on an unrelated OK.
    QCOMPARE(savedSettings()["camera1"].toObject()["zones"].toArray(), written);

    monitorConfig.cameraPara[0].setZones({{{0.1, 0.1}, {0.5, 0.1}, {0.5, 0.5}}});
    monitorConfig.save();
    // Taken from the file after saving, so the check after Cancel compares two saved forms rather
    // than a form written by hand.
    const QJsonArray good = savedSettings()["camera1"].toObject()["zones"].toArray();
    dialog.showCameraPara(0);
    QTest::mouseClick(dialog.mUi.btnClearZones, Qt::LeftButton);
    QCOMPARE(dialog.mUi.lblZones->text(), zkq::str2qstr("危险区域：整个画面"));
    // The label already speaks of the whole picture, but the stored zone is still there: clearing
    // is pending in the dialog until OK.
    QCOMPARE(monitorConfig.cameraPara[0].zones()->size(), size_t(1));
    dialog.btnCancel();
    QCOMPARE(savedSettings()["camera1"].toObject()["zones"].toArray(), good);
    dialog.showCameraPara(0);
    // Cancel dropped the pending clearing, so a new showing counts the stored zone again.
    QCOMPARE(dialog.mUi.lblZones->text(), zkq::str2qstr("危险区域：1 个"));
    QTest::mouseClick(dialog.mUi.btnClearZones, Qt::LeftButton);
    dialog.btnOK();
    // With no zones the key is left out of the file altogether, not written as an empty array.
    QVERIFY(!savedSettings()["camera1"].toObject().contains("zones"));
    QVERIFY(monitorConfig.cameraPara[0].zones()->empty());
}

void TestFormCameraPara::hubSignalClosesDialog() {
    TFormCameraPara dialog(nullptr);
    dialog.showCameraPara(0);
    QVERIFY(dialog.isVisible());
    // The dialog is checked right after the emit, without an event loop in between, so the
    // connection has to be a direct one.
    emit signalManager.sigCloseFrmCameraPara(true);
    QVERIFY(!dialog.isVisible());
}

// With the flag set, the brand box alone is hidden while the box around it stays. The type is set
// to something other than the CT_SIM of resetSettings, so an OK that fell back on another brand
// would be noticed.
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
    // Captures from here on, after the valid showing, so the message found must come from the
    // rejected call.
    zkvtest::LogCapture log;
    // Valid indexes are 0 to 3, so 4 is the first one past the end.
    dialog.showCameraPara(4);
    QVERIFY(dialog.isVisible());
    QVERIFY(log.contains(1, "(mIdx<0) || (mIdx>=MAX_CAMERA_CNT)"));
    QCOMPARE(dialog.mUi.edtIP->text(), QString("192.168.1.64"));
    // An edit to tempt OK: after the rejected index it must neither store the new count nor report
    // anything, but still close the dialog.
    dialog.mUi.cbxCameraCnt->setCurrentText("4");
    QSignalSpy changes(&visionSystem, SIGNAL(changeParams(int, int)));
    dialog.btnOK();
    QCOMPARE(changes.count(), 0);
    QCOMPARE(monitorConfig.cameraCnt, 1);
    QVERIFY(!dialog.isVisible());
}

// The third row picks what the camera already has, which makes it the case without a change; the
// other two differ from main on at least one stream.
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
    // Camera 0 gets the opposite of the detection stream under test, so reading or writing the
    // wrong camera cannot give the expected result by chance.
    other.detectStream = detect == ZKV_STREAM_SUB ? ZKV_STREAM_MAIN : ZKV_STREAM_SUB;
    other.displayStream = ZKV_STREAM_SUB;
    monitorConfig.cameraPara[1].detectStream = ZKV_STREAM_MAIN;
    monitorConfig.cameraPara[1].displayStream = ZKV_STREAM_MAIN;
    TFormCameraPara dialog(nullptr);
    dialog.showCameraPara(0);
    QCOMPARE(dialog.mUi.cbbDetectStream->currentIndex(), other.detectStream);
    QCOMPARE(dialog.mUi.cbbDisplayStream->currentIndex(), int(ZKV_STREAM_SUB));
    // Retargeted from camera 0, so the boxes must be refilled: they showed camera 0's streams
    // until now.
    dialog.showCameraPara(1);
    QCOMPARE(dialog.mUi.cbbDetectStream->currentIndex(), int(ZKV_STREAM_MAIN));
    dialog.mUi.cbbDetectStream->setCurrentIndex(detect);
    dialog.mUi.cbbDisplayStream->setCurrentIndex(display);
    QSignalSpy changes(&visionSystem, SIGNAL(changeParams(int, int)));
    dialog.btnOK();
    // Camera 1 starts with main for both. Main and main therefore gives code 0, while sub for
    // either stream gives code 1, the code that account and protocol changes also have.
    const bool changed = detect != ZKV_STREAM_MAIN || display != ZKV_STREAM_MAIN;
    QCOMPARE(changes.first().at(0).toInt(), 1);
    QCOMPARE(changes.first().at(1).toInt(), changed ? 1 : 0);
    // Checked through startPara(), so the choice is also shown to arrive in the parameters derived
    // from the camera's settings.
    QCOMPARE(monitorConfig.cameraPara[1].startPara().detectStream, detect);
    QCOMPARE(monitorConfig.cameraPara[1].startPara().displayStream, display);
    QCOMPARE(monitorConfig.cameraPara[0].displayStream, int(ZKV_STREAM_SUB));
    const QJsonObject saved = savedSettings()["camera2"].toObject();
    QCOMPARE(saved["detectStream"].toString(), detectSaved);
    QCOMPARE(saved["displayStream"].toString(), displaySaved);
}

// Tab walks each page from the tab bar down its fields, row by row, then to OK and Cancel.
void TestFormCameraPara::tabOrderTopToBottom_data() {
    // Each row lists the stops of one page in order. The test appends OK and Cancel itself, so a
    // new field has to be added here at its place in the walk.
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("fields"); // radio buttons left out
    QTest::newRow("General") << 0
                             << QStringList{
                                    "cbxCameraCnt", "chkIsShowLog", "chkDetectePeople", "chkSaveDetectePic",
                                    "chkSaveImg",   "sbxSaveImg",   "sbxConfThresh",    "edtAccount",
                                    "edtPassWord",  "edtIP",        "cbbResolution"};
    QTest::newRow("Camera") << 1
                            << QStringList{"btnEditZones", "btnClearZones", "sbxPersonHold",
                                           "cbbDetectStream", "cbbDisplayStream"};
    QTest::newRow("Storage") << 2 << QStringList{"sbxMinFreePercent", "sbxMaxGB",    "sbxMaxDays", "chkClips",
                                                 "sbxClipPre",        "sbxClipPost", "sbxClipMax"};
    // The group boxes are stops as well, because a checkable box takes the focus itself, ahead of
    // the fields inside it.
    QTest::newRow("Fleet") << 3 << QStringList{"gbFleet",
                                               "edtFleetHost",
                                               "sbxFleetPort",
                                               "edtFleetUser",
                                               "edtFleetPassWord",
                                               "chkFleetTls",
                                               "edtFleetCaFile",
                                               "edtFleetTopicPrefix",
                                               "edtFleetNodeName",
                                               "gbModbus",
                                               "edtModbusBind",
                                               "sbxModbusPort",
                                               "edtModbusAllowedClients"};
}

void TestFormCameraPara::tabOrderTopToBottom() {
    QFETCH(int, page);
    QFETCH(QStringList, fields);
    // Set before the dialog loads the settings; the Fleet row expects edtFleetCaFile among the
    // stops.
    monitorConfig.mqtt.tls = true;
    TFormCameraPara dialog(nullptr);
    QVERIFY(showEveryField(dialog));
    dialog.mUi.tabPages->setCurrentIndex(page);
    auto* shown = static_cast<TSettingsPage*>(dialog.mUi.tabPages->currentWidget());
    // Starting on the tab bar makes the first press land on the page's first field.
    dialog.mUi.tabPages->tabBar()->setFocus();
    QStringList visited;
    QWidget* previous = nullptr;
    // Ends when Cancel has the focus. The bound of 60 is well above the longest row, 13 fields and
    // two buttons, and turns a focus that goes round in circles into a failed comparison instead
    // of an endless loop.
    for (int press = 0; press < 60 && !dialog.mUi.btnCancel->hasFocus(); ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        // A stop outside the page, such as OK, is recorded by name but not measured: it has no
        // place in the page's coordinates.
        if (!shown->isAncestorOf(focused)) {
            visited << focused->objectName();
            continue;
        }
        if (previous) {
            const QRect a = onPage(previous, shown), b = onPage(focused, shown);
            // Two fields count as one row when their centres are less than half the earlier
            // field's height apart. With a height of 20, centres at 100 and 106 are one row, so
            // the next must lie further right; centres at 100 and 130 are two rows, so the next
            // must lie lower.
            const bool sameRow = qAbs(a.center().y() - b.center().y()) < a.height() / 2;
            QVERIFY2(sameRow ? b.x() > a.x() : b.center().y() > a.center().y(),
                     qPrintable(previous->objectName() + " before " + focused->objectName()));
        }
        previous = focused;
        // Radio buttons still take part in the position check, because previous is set before this
        // line; they are only kept out of the list of names.
        if (!qobject_cast<QRadioButton*>(focused)) visited << focused->objectName();
    }
    QCOMPARE(visited, fields + QStringList({"btnOK", "btnCancel"}));
}

// Enter in a field of any page is OK, Escape is Cancel; Enter on another button presses that
// button.
void TestFormCameraPara::enterIsOkEscapeIsCancel_data() {
    // The outcomes: "stored" means closed with the edits saved, "dropped" closed without them,
    // "open" still showing with nothing stored yet.
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("outcome"); // stored, dropped, or open
    QTest::newRow("Enter in a line edit") << "edtIP" << int(Qt::Key_Return) << "stored";
    QTest::newRow("keypad Enter in a combo box") << "cbbDisplayStream" << int(Qt::Key_Enter) << "stored";
    QTest::newRow("Enter in a spin box") << "sbxMaxDays" << int(Qt::Key_Return) << "stored";
    QTest::newRow("Enter on a check box") << "chkClips" << int(Qt::Key_Return) << "stored";
    QTest::newRow("Enter in a fleet field") << "edtFleetNodeName" << int(Qt::Key_Return) << "stored";
    // The tab bar is asked for by the word "tabs", which is no object name here; the test turns it
    // into the widget.
    QTest::newRow("Enter on the tab bar") << "tabs" << int(Qt::Key_Return) << "stored";
    QTest::newRow("Enter on OK") << "btnOK" << int(Qt::Key_Return) << "stored";
    QTest::newRow("Escape in a line edit") << "edtIP" << int(Qt::Key_Escape) << "dropped";
    QTest::newRow("Escape in a spin box") << "sbxMaxDays" << int(Qt::Key_Escape) << "dropped";
    QTest::newRow("Escape on OK") << "btnOK" << int(Qt::Key_Escape) << "dropped";
    QTest::newRow("Enter on Cancel") << "btnCancel" << int(Qt::Key_Return) << "dropped";
    // This button keeps Enter for itself. If the default button took the key instead, the dialog
    // would close and store.
    QTest::newRow("Enter on Clear zones") << "btnClearZones" << int(Qt::Key_Return) << "open";
}

void TestFormCameraPara::enterIsOkEscapeIsCancel() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(QString, outcome);
    TFormCameraPara dialog(nullptr);
    QVERIFY(showEveryField(dialog));
    // One edit on the General page and one on the Storage page, so each outcome is judged on more
    // than the page in front.
    dialog.mUi.edtIP->setText("10.2.2.2");
    dialog.mUi.retention.sbxMaxDays->setValue(12);
    QWidget* target =
        focus == "tabs" ? dialog.mUi.tabPages->tabBar() : child<QWidget>(dialog, qPrintable(focus));
    QVERIFY(target);
    // A widget on a page that is not in front cannot take the focus, so its page is brought
    // forward first. The tab bar and the buttons belong to no page and leave the current one as it
    // is.
    for (int i = 0; i < dialog.mUi.tabPages->count(); ++i)
        if (dialog.mUi.tabPages->widget(i)->isAncestorOf(target)) dialog.mUi.tabPages->setCurrentIndex(i);
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    QSignalSpy changes(&visionSystem, SIGNAL(changeParams(int, int)));
    // Key_Enter is the key of the number pad and comes with the keypad modifier on a real
    // keyboard; Key_Return is the main one.
    QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(dialog.isVisible(), outcome == "open");
    // An OK sends at least one report even when nothing changed, so an empty spy shows that OK did
    // not run.
    QCOMPARE(changes.isEmpty(), outcome != "stored");
    QCOMPARE(monitorConfig.cameraPara[0].IP, std::string(outcome == "stored" ? "10.2.2.2" : "192.168.1.64"));
    QCOMPARE(monitorConfig.retention.maxDays, outcome == "stored" ? 12 : 0);
}

// Ctrl+Tab and Ctrl+Shift+Tab turn the pages round, from a field and from the buttons below
// the pages; what was typed stays.
void TestFormCameraPara::ctrlTabTurnsPages() {
    TFormCameraPara dialog(nullptr);
    QVERIFY(showEveryField(dialog));
    QTabWidget* tabs = dialog.mUi.tabPages;
    dialog.mUi.edtIP->setText("typed");
    dialog.mUi.edtIP->setFocus();
    QTRY_VERIFY(dialog.mUi.edtIP->hasFocus());
    // From page 0, four presses visit 1, 2 and 3 and then wrap round to 0.
    for (int page : {1, 2, 3, 0}) {
        // Sent to whichever widget has the focus at that moment, because the line edit loses it
        // once its page is turned away.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), page);
    }
    // With Shift held, Qt delivers Tab as Key_Backtab, so the test has to send that key. From page
    // 0 it wraps back to 3.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(tabs->currentIndex(), 3);
    // OK lies outside the tab widget, so the keys have to be handled for the whole dialog and not
    // just inside the pages.
    dialog.mUi.btnOK->setFocus();
    QTRY_VERIFY(dialog.mUi.btnOK->hasFocus());
    QTest::keyClick(dialog.mUi.btnOK, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(tabs->currentIndex(), 0);
    QTest::keyClick(dialog.mUi.btnOK, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(tabs->currentIndex(), 3);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.mUi.edtIP->text(), QString("typed"));
}

// Where the screen has the room, the dialog opens large enough that no page scrolls, and
// inside the screen's free area; fields that show for the camera opened count, also when the
// last camera shown had them hidden.
void TestFormCameraPara::wholePagesOnALargeScreen() {
    TFormCameraPara dialog(nullptr);
    // Camera 1 has detection and image saving off, so its dependent fields get hidden. The wait
    // makes sure the timer has done so before the dialog closes.
    dialog.showCameraPara(1);
    QTRY_VERIFY(dialog.mUi.sbxSaveImg->isHidden() && dialog.mUi.sbxConfThresh->isHidden());
    dialog.close();
    // Reopened for camera 0 with everything on. Its extra fields are still hidden from the last
    // showing, so a size worked out from what shows at that moment would come out too small.
    QVERIFY(showEveryField(dialog));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // frameGeometry() includes the window manager's frame, where geometry() would leave the title
    // bar out.
    QVERIFY(area.contains(dialog.frameGeometry()));
    for (int i = 0; i < dialog.mUi.tabPages->count(); ++i) {
        dialog.mUi.tabPages->setCurrentIndex(i);
        auto* page = static_cast<TSettingsPage*>(dialog.mUi.tabPages->currentWidget());
        // The larger of size and size hint equals the size only if the content is at least as
        // large as it asks in both directions. A content of 290 x 400 with a hint of 280 x 420
        // gives 290 x 420 and fails.
        QTRY_COMPARE(page->content()->size().expandedTo(page->content()->sizeHint()),
                     page->content()->size());
        // A maximum of 0 means the scroll bar has nowhere to go, so the page is in view as a
        // whole.
        QCOMPARE(page->verticalScrollBar()->maximum(), 0);
        QCOMPARE(page->horizontalScrollBar()->maximum(), 0);
    }
}

// The largest client area is 1024 - 4 - 4 = 1016 wide and 740 - 20 - 4 = 716 high, and its top
// left corner can be no nearer than (4, 48). The first row is merely centred: 400 x 500 around
// (512, 400) starts at 512 - 199 = 313 and 400 - 249 = 151.
void TestFormCameraPara::fitInside_data() {
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<QPoint>("centre");
    QTest::addColumn<QRect>("placed");
    // A free area of 1024 x 740 below a panel, and a frame with a 20 pixel title bar.
    QTest::newRow("fits, centred") << QSize(400, 500) << QPoint(512, 400) << QRect(313, 151, 400, 500);
    // Centring would put it past the right edge and above the area, so it is pushed back: 620 +
    // 400 + 4 = 1024 on the right, and 28 + 20 = 48 at the top.
    QTest::newRow("caller near the corner")
        << QSize(400, 500) << QPoint(1000, 20) << QRect(620, 48, 400, 500);
    // The height is cut to 716, which fills the area exactly: 48 + 716 + 4 = 768 = 28 + 740. The
    // width fits, so it stays centred at 313.
    QTest::newRow("too tall") << QSize(400, 900) << QPoint(512, 400) << QRect(313, 48, 400, 716);
    QTest::newRow("too large") << QSize(1200, 900) << QPoint(0, 0) << QRect(4, 48, 1016, 716);
}

void TestFormCameraPara::fitInside() {
    QFETCH(QSize, wanted);
    QFETCH(QPoint, centre);
    QFETCH(QRect, placed);
    // The area starts at y = 28 and not at 0, so code that took only its size into account would
    // place the window under the panel.
    const QRect area(0, 28, 1024, 740);
    // QMargins takes left, top, right, bottom; the 20 is the title bar.
    const QMargins frame(4, 20, 4, 4);
    // The leading :: is needed: inside this class the plain name finds the test method, which
    // takes no arguments, and hides the free function.
    const QRect client = ::fitInside(area, frame, wanted, centre);
    QCOMPARE(client, placed);
    // Adding the frame back must stay inside the area, which holds for each row on its own, apart
    // from the exact rectangle expected.
    QVERIFY(area.contains(client.marginsAdded(frame)));
}

// The moc include that follows is needed because a class with Q_OBJECT is declared in this source
// file and not in a header; it has to come after the class.
ZKV_UI_TEST_MAIN(TestFormCameraPara)
#include "tst_FormCameraPara.moc"

/*
 * Edits the settings of one camera, together with the global ones, in a tabbed dialog that can be
 * reused for any camera. showCameraPara picks the camera and loads monitorConfig into the widgets;
 * edits then stay in the widgets and the zone editor until OK. updatePara copies them back, saves
 * once, restarts the outputs whose settings changed and reports to visionSystem what the camera
 * must redo. Closing in any other way leaves the settings as they were. While zones are drawn on
 * the pane the dialog is hidden, and it returns when the editor says it is done.
 */
#include "ui/TFormCameraPara.h"

#include "config/TMonitorConfig.h"
#include "fleet/TFleetPublisher.h"
#include "fleet/TFleetSettingsBox.h"
#include "ui/TGridRow.h"
#include "ui/TScreenFit.h"
#include "ui/TSettingsPage.h"
#include "modbus/TModbusServer.h"
#include "modbus/TModbusSettingsBox.h"
#include "ui/TSignalManager.h"
#include "vision/TVisionSystem.h"

#include <ZKQBase.h>
#include <cameraPluginApi.h>
#include <zkvFunctions.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// In ascending order, because showCameraCount inserts a further count before the first item that
// is not smaller.
const QList<int> kOfferedCounts{1, 2, 4};

// Hands back the same pointer with its own type, so a widget can be made, named and assigned in
// one expression.
template <class T> T* named(T* object, const char* name) {
    object->setObjectName(name);
    return object;
}

} // namespace

void Ui_frmCameraPara::setupUi(QWidget* form) {
    if (form->objectName().isEmpty()) form->setObjectName("frmCameraPara");
    form->resize(306, 459);
    QIcon icon;
    icon.addFile(QString::fromUtf8(":/新前缀/ico/title.ico"), QSize(), QIcon::Normal, QIcon::Off);
    form->setWindowIcon(icon);
    verticalLayout = named(new QVBoxLayout(form), "verticalLayout");
    tabPages = named(new QTabWidget(form), "tabPages");
    verticalLayout->addWidget(tabPages);
    // Made in the order they show, so that Tab walks each page top to bottom and then to OK.
    pageGeneral = addPage("pageGeneral");
    setupGlobalBox();
    setupCameraBox();
    pageCamera = addPage("pageCamera");
    setupZoneButtons();
    setupDetection();
    pageStorage = addPage("pageStorage");
    setupStoragePage();
    pageFleet = addPage("pageFleet");
    setupFleetPage();
    setupButtonBox(form);
    // Texts come after every page and box is made, since retranslateUi reaches through their
    // pointers.
    retranslateUi(form);
    QMetaObject::connectSlotsByName(form);
}

// The tab starts without a title; retranslateUi finds it again by its page and names it.
TSettingsPage* Ui_frmCameraPara::addPage(const char* name) {
    auto* page = new TSettingsPage(tabPages, name);
    tabPages->addTab(page, QString());
    return page;
}

// box is a reference to the caller's member: it is set here, and the caller then uses it as the
// parent of the widgets it puts into the returned grid.
QGridLayout* Ui_frmCameraPara::addGridBox(TSettingsPage* page, QGroupBox*& box, const char* name,
                                          const char* gridName) {
    box = named(new QGroupBox(page->content()), name);
    page->addBox(box);
    return named(new QGridLayout(box), gridName);
}

// Not everything in this box is global: person detection, picture saving, its delay and the
// confidence threshold are stored for the shown camera by storeDetection. Count, log display,
// detection pictures and brand apply to all cameras.
void Ui_frmCameraPara::setupGlobalBox() {
    gridLayout_2 = addGridBox(pageGeneral, groupBox, "groupBox", "gridLayout_2");
    lblCameraCnt = named(new QLabel(groupBox), "lblCameraCnt");
    gridLayout_2->addWidget(lblCameraCnt, 0, 0, 1, 1);
    cbxCameraCnt = named(new QComboBox(groupBox), "cbxCameraCnt");
    gridLayout_2->addWidget(cbxCameraCnt, 0, 1, 1, 1);
    chkIsShowLog = named(new QCheckBox(groupBox), "chkIsShowLog");
    gridLayout_2->addWidget(chkIsShowLog, 1, 0, 1, 1);
    chkDetectePeople = named(new QCheckBox(groupBox), "chkDetectePeople");
    gridLayout_2->addWidget(chkDetectePeople, 1, 1, 1, 1);
    chkSaveDetectePic = named(new QCheckBox(groupBox), "chkSaveDetectePic");
    gridLayout_2->addWidget(chkSaveDetectePic, 2, 0, 1, 1);
    chkSaveImg = named(new QCheckBox(groupBox), "chkSaveImg");
    gridLayout_2->addWidget(chkSaveImg, 2, 1, 1, 1);
    lblSaveImg = named(new QLabel(groupBox), "lblSaveImg");
    gridLayout_2->addWidget(lblSaveImg, 3, 0, 1, 1);
    sbxSaveImg = named(new QSpinBox(groupBox), "sbxSaveImg");
    // The minimum stays at Qt's default of 0. The 100 set next lasts only until updateForm loads
    // the camera's own delay.
    sbxSaveImg->setMaximum(9999);
    sbxSaveImg->setValue(100);
    gridLayout_2->addWidget(sbxSaveImg, 3, 1, 1, 1);
    label_5 = named(new QLabel(groupBox), "label_5");
    gridLayout_2->addWidget(label_5, 4, 0, 1, 1);
    sbxConfThresh = named(new QDoubleSpinBox(groupBox), "sbxConfThresh");
    // The box keeps Qt's default of two decimals, so a stored 0.347 within the range shows as
    // 0.35, and OK then stores 0.35.
    sbxConfThresh->setRange(kConfThreshMin, kConfThreshMax);
    sbxConfThresh->setSingleStep(0.1);
    gridLayout_2->addWidget(sbxConfThresh, 4, 1, 1, 1);
    // Radio buttons with the same parent exclude one another, so the brands need a box of their
    // own; the protocol pair has one for the same reason.
    groupBox_4 = named(new QGroupBox(groupBox), "groupBox_4");
    horizontalLayout_2 = named(new QHBoxLayout(groupBox_4), "horizontalLayout_2");
    rbHik = named(new QRadioButton(groupBox_4), "rbHik");
    horizontalLayout_2->addWidget(rbHik);
    rbAHua = named(new QRadioButton(groupBox_4), "rbAHua");
    horizontalLayout_2->addWidget(rbAHua);
    rbSimulate = named(new QRadioButton(groupBox_4), "rbSimulate");
    horizontalLayout_2->addWidget(rbSimulate);
    gridLayout_2->addWidget(groupBox_4, 5, 0, 1, 2);
}

void Ui_frmCameraPara::setupCameraBox() {
    gridLayout = addGridBox(pageGeneral, gbCameraPara, "gbCameraPara", "gridLayout");
    label = named(new QLabel(gbCameraPara), "label");
    gridLayout->addWidget(label, 0, 0, 1, 1);
    edtAccount = named(new QLineEdit(gbCameraPara), "edtAccount");
    gridLayout->addWidget(edtAccount, 0, 1, 1, 1);
    label_2 = named(new QLabel(gbCameraPara), "label_2");
    gridLayout->addWidget(label_2, 1, 0, 1, 1);
    edtPassWord = named(new QLineEdit(gbCameraPara), "edtPassWord");
    // Only the display is masked: the field holds the stored password, so an OK without touching
    // it writes the same one back.
    edtPassWord->setEchoMode(QLineEdit::Password);
    gridLayout->addWidget(edtPassWord, 1, 1, 1, 1);
    label_3 = named(new QLabel(gbCameraPara), "label_3");
    gridLayout->addWidget(label_3, 2, 0, 1, 1);
    edtIP = named(new QLineEdit(gbCameraPara), "edtIP");
    gridLayout->addWidget(edtIP, 2, 1, 1, 1);
    label_4 = named(new QLabel(gbCameraPara), "label_4");
    gridLayout->addWidget(label_4, 3, 0, 1, 1);
    cbbResolution = named(new QComboBox(gbCameraPara), "cbbResolution");
    gridLayout->addWidget(cbbResolution, 3, 1, 1, 1);
    groupBox_3 = named(new QGroupBox(gbCameraPara), "groupBox_3");
    horizontalLayout = named(new QHBoxLayout(groupBox_3), "horizontalLayout");
    rbTCP = named(new QRadioButton(groupBox_3), "rbTCP");
    horizontalLayout->addWidget(rbTCP);
    rbUDP = named(new QRadioButton(groupBox_3), "rbUDP");
    horizontalLayout->addWidget(rbUDP);
    gridLayout->addWidget(groupBox_3, 4, 0, 1, 2);
}

void Ui_frmCameraPara::setupZoneButtons() {
    gridZones = addGridBox(pageCamera, gbZones, "gbZones", "gridZones");
    btnEditZones = named(new QPushButton(gbZones), "btnEditZones");
    gridZones->addWidget(btnEditZones, 0, 0, 1, 1);
    btnClearZones = named(new QPushButton(gbZones), "btnClearZones");
    gridZones->addWidget(btnClearZones, 0, 1, 1, 1);
    lblZones = named(new QLabel(gbZones), "lblZones");
    lblZones->setWordWrap(true);
    gridZones->addWidget(lblZones, 1, 0, 1, 2);
}

// Person hold and the streams. Item i of the stream lists is stream i (TZKVStream): main, sub.
void Ui_frmCameraPara::setupDetection() {
    gridDetection = addGridBox(pageCamera, gbDetection, "gbDetection", "gridDetection");
    sbxPersonHold =
        addGridRow<QSpinBox>(gridDetection, 0, lblPersonHold, "lblPersonHold", gbDetection, "sbxPersonHold");
    // The step of 100 applies to the arrows and the wheel; any whole number in the range can be
    // typed.
    sbxPersonHold->setRange(0, kPersonHoldMsMax);
    sbxPersonHold->setSingleStep(100);
    cbbDetectStream = addGridRow<QComboBox>(gridDetection, 1, lblDetectStream, "lblDetectStream", gbDetection,
                                            "cbbDetectStream");
    cbbDisplayStream = addGridRow<QComboBox>(gridDetection, 2, lblDisplayStream, "lblDisplayStream",
                                             gbDetection, "cbbDisplayStream");
    // The empty items must exist before retranslateUi, which sets texts by position and cannot add
    // an item.
    for (QComboBox* box : {cbbDetectStream, cbbDisplayStream})
        box->addItems({QString(), QString()});
}

// Each group has its own grid, so both sets of fields start at row 0.
void Ui_frmCameraPara::setupStoragePage() {
    gridRetention = addGridBox(pageStorage, gbRetention, "gbRetention", "gridRetention");
    retention.setupUi(gbRetention, gridRetention, 0);
    gridClips = addGridBox(pageStorage, gbClips, "gbClips", "gridClips");
    clips.setupUi(gbClips, gridClips, 0);
}

// Each fleet output is a group box of its own, added below the others.
void Ui_frmCameraPara::setupFleetPage() {
    gbFleet = new TFleetSettingsBox(pageFleet->content());
    pageFleet->addBox(gbFleet);
    gbModbus = new TModbusSettingsBox(pageFleet->content());
    pageFleet->addBox(gbModbus);
}

// Enter is OK wherever the focus is, except on another button, which Enter presses.
void Ui_frmCameraPara::setupButtonBox(QWidget* form) {
    groupBox_5 = named(new QGroupBox(form), "groupBox_5");
    gridLayout_3 = named(new QGridLayout(groupBox_5), "gridLayout_3");
    btnOK = named(new QPushButton(groupBox_5), "btnOK");
    btnOK->setDefault(true);
    gridLayout_3->addWidget(btnOK, 0, 0, 1, 1);
    btnCancel = named(new QPushButton(groupBox_5), "btnCancel");
    gridLayout_3->addWidget(btnCancel, 0, 1, 1, 1);
    verticalLayout->addWidget(groupBox_5);
    // Qt turns auto-default on by itself only inside a QDialog, and this form is a plain widget.
    // Without it a focused button would pass Enter on, and keyPressEvent would press OK.
    for (QPushButton* button : {btnEditZones, btnClearZones, btnCancel})
        button->setAutoDefault(true);
}

// Some of these are only starting texts: updateForm puts the camera's number into the title of
// gbCameraPara, and showZonesSummary rewrites lblZones. The window title is set by showCameraPara.
void Ui_frmCameraPara::retranslateUi(QWidget*) {
    groupBox->setTitle(QCoreApplication::translate("frmCameraPara", "全局参数"));
    chkIsShowLog->setText(QCoreApplication::translate("frmCameraPara", "显示日志"));
    chkDetectePeople->setText(QCoreApplication::translate("frmCameraPara", "行人检测"));
    chkSaveImg->setText(QCoreApplication::translate("frmCameraPara", "保存图片"));
    label_5->setText(QCoreApplication::translate("frmCameraPara", "置信度"));
    groupBox_4->setTitle(QCoreApplication::translate("frmCameraPara", "相机品牌"));
    rbHik->setText(QCoreApplication::translate("frmCameraPara", "海康"));
    rbAHua->setText(QCoreApplication::translate("frmCameraPara", "大华"));
    rbSimulate->setText(QCoreApplication::translate("frmCameraPara", "虚拟"));
    lblCameraCnt->setText(QCoreApplication::translate("frmCameraPara", "相机个数"));
    chkSaveDetectePic->setText(QCoreApplication::translate("frmCameraPara", "保存检测图片"));
    lblSaveImg->setText(QCoreApplication::translate("frmCameraPara", "保存图片延时(ms)"));
    gbCameraPara->setTitle(QCoreApplication::translate("frmCameraPara", "相机参数"));
    label->setText(QCoreApplication::translate("frmCameraPara", "账号"));
    label_2->setText(QCoreApplication::translate("frmCameraPara", "密码"));
    label_3->setText(QCoreApplication::translate("frmCameraPara", "IP"));
    label_4->setText(QCoreApplication::translate("frmCameraPara", "分辨率"));
    groupBox_3->setTitle(QCoreApplication::translate("frmCameraPara", "协议类型"));
    rbTCP->setText(QCoreApplication::translate("frmCameraPara", "TCP"));
    rbUDP->setText(QCoreApplication::translate("frmCameraPara", "UDP"));
    btnEditZones->setText(QCoreApplication::translate("frmCameraPara", "编辑区域"));
    btnClearZones->setText(QCoreApplication::translate("frmCameraPara", "清除区域"));
    lblZones->setText(QCoreApplication::translate("frmCameraPara", "危险区域：整个画面"));
    lblPersonHold->setText(QCoreApplication::translate("frmCameraPara", "人员保持时间(ms)"));
    lblDetectStream->setText(QCoreApplication::translate("frmCameraPara", "检测码流"));
    lblDisplayStream->setText(QCoreApplication::translate("frmCameraPara", "显示码流"));
    for (QComboBox* box : {cbbDetectStream, cbbDisplayStream}) {
        box->setItemText(ZKV_STREAM_MAIN, QCoreApplication::translate("frmCameraPara", "主码流"));
        box->setItemText(ZKV_STREAM_SUB, QCoreApplication::translate("frmCameraPara", "子码流"));
    }
    gbZones->setTitle(QCoreApplication::translate("frmCameraPara", "危险区域"));
    gbDetection->setTitle(QCoreApplication::translate("frmCameraPara", "检测与显示"));
    gbRetention->setTitle(QCoreApplication::translate("frmCameraPara", "磁盘空间"));
    gbClips->setTitle(QCoreApplication::translate("frmCameraPara", "事件视频"));
    // Tabs are looked up by page rather than by number, so the titles stay right if the pages are
    // put in another order.
    tabPages->setTabText(tabPages->indexOf(pageGeneral),
                         QCoreApplication::translate("frmCameraPara", "常规"));
    tabPages->setTabText(tabPages->indexOf(pageCamera), QCoreApplication::translate("frmCameraPara", "相机"));
    tabPages->setTabText(tabPages->indexOf(pageStorage),
                         QCoreApplication::translate("frmCameraPara", "存储"));
    tabPages->setTabText(tabPages->indexOf(pageFleet), QCoreApplication::translate("frmCameraPara", "集群"));
    groupBox_5->setTitle(QString());
    btnOK->setText(QCoreApplication::translate("frmCameraPara", "确定"));
    btnCancel->setText(QCoreApplication::translate("frmCameraPara", "取消"));
    retention.retranslateUi();
    clips.retranslateUi();
}

// The calling form is not made the parent: the dialog is a window of its own, opened on the
// caller's screen.
TFormCameraPara::TFormCameraPara(QWidget* caller) : QWidget(nullptr), mCaller(caller) {
    mUi.setupUi(this);
    connect(mUi.btnOK, &QPushButton::clicked, this, &TFormCameraPara::btnOK);
    connect(mUi.btnCancel, &QPushButton::clicked, this, &TFormCameraPara::btnCancel);
    connect(&mTimer, &QTimer::timeout, this, &TFormCameraPara::showCheckedFields);
    connect(mUi.btnEditZones, &QPushButton::clicked, this, &TFormCameraPara::editZones);
    connect(mUi.btnClearZones, &QPushButton::clicked, this, &TFormCameraPara::clearZones);
    // Brings back the dialog that editZones hid. The summary is renewed because the pending zones
    // may differ from those it last showed.
    connect(&mZoneEditor, &TZoneEditor::editingEnded, this, [this] {
        show();
        raise();
        activateWindow();
        showZonesSummary();
    });
    // Wherever the focus is: a combo box would take Ctrl+Tab for its search.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this), &QShortcut::activated, this,
            [this] { turnPage(1); });
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), this), &QShortcut::activated,
            this, [this] { turnPage(-1); });
    initForm();
    // The fields that depend on a check box are brought up to date twice a second, not at the
    // click itself.
    mTimer.start(500);
    // A host program fixes the camera brand on the command line.
    if (visionSystem.mOpenedByProcess) mUi.groupBox_4->hide();
    // A pane that is hidden or off screen sends this. It closes the dialog as Cancel does, so
    // edits not yet stored are dropped.
    signalManager.connectCloseFrmCameraPara(this, &QWidget::close);
}

TFormCameraPara::~TFormCameraPara() = default;

void TFormCameraPara::initForm() {
    // Changing the flags of a visible window hides it, so this is done before the dialog is first
    // shown.
    setWindowFlags(Qt::SubWindow | Qt::WindowStaysOnTopHint);
    for (int count : kOfferedCounts)
        mUi.cbxCameraCnt->addItem(QString::number(count));
    // The position in this list is what the settings store: 0 is 2560*1440, 3 is 1280*720. A new
    // entry belongs at the end, or stored numbers would come to mean another size.
    mUi.cbbResolution->addItems({"2560*1440", "1920*1080", "1280*960", "1280*720", "1600*1200"});
}

// updateForm and updatePara ask this before they index cameraPara. The store methods do not check
// again and rely on updatePara having done so.
bool TFormCameraPara::isCameraIdxValid() const {
    return mIdx >= 0 && mIdx < MAX_CAMERA_CNT;
}

// Opened from hidden on its first page, fitted to the screen; already open, it stays where the
// user has it.
void TFormCameraPara::showCameraPara(int idx) {
    // Read before show() is called, which would make every call look like one on an open dialog.
    const bool opening = !isVisible();
    mIdx = idx;
    setWindowTitle(QCoreApplication::translate("frmCameraPara", "相机:%1参数设置").arg(idx + 1));
    // The editor must have the camera before showZonesSummary asks it for the pending zones.
    mZoneEditor.open(idx);
    // Fills all fields from the settings, so on a dialog that is already open, field edits not yet
    // confirmed are replaced.
    updateForm();
    showZonesSummary();
    // At once rather than on the timer: the size it opens at fits what shows.
    showCheckedFields();
    if (opening) {
        mUi.tabPages->setCurrentIndex(0);
        placeOnScreen();
        // Lets moveEvent correct the position once, when the real frame is known. It is set before
        // show(), so that the first move event after it already counts.
        mPlacing = true;
    }
    show();
    // Already open behind another window: bring it forward for the camera just clicked.
    raise();
}

// As large as the pages want, within the free area of the caller's screen with the frame
// around it, centred on the caller; a page that does not fit scrolls.
void TFormCameraPara::placeOnScreen() {
    QWidget* caller = mCaller ? mCaller->window() : nullptr;
    // Without a caller the dialog goes to the middle of the primary screen.
    QScreen* screen = caller ? caller->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    mArea = screen->availableGeometry();
    // Fields were just shown or hidden, so size hints worked out earlier may no longer fit the
    // pages.
    renewSizeHints(this);
    const QMargins frame = expectedFrame();
    const QPoint centre = caller && caller->isVisible() ? caller->frameGeometry().center() : mArea.center();
    // The result is the area inside the frame. With its corner at (100, 130) and a frame 1 wide at
    // the left and 30 high at the top, the window is moved to (99, 100).
    const QRect client = fitInside(mArea, frame, sizeHint(), centre);
    resize(client.size());
    // move() places the frame.
    move(client.topLeft() - QPoint(frame.left(), frame.top()));
}

// The frame this dialog had before; before it ever had one, the caller's, which the same
// window manager drew.
QMargins TFormCameraPara::expectedFrame() const {
    // Without a known frame and without a caller the margins are zero, and moveEvent corrects the
    // place later if the real frame calls for it.
    if (!mFrame.isNull() || !mCaller) return mFrame;
    return windowFrame(mCaller->window());
}

// The window manager tells the frame only once it has put it on: fit again if it does not
// fit as expected.
void TFormCameraPara::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Only the placing after an opening is handled; later moves, such as the user dragging the
    // dialog, change nothing here.
    if (!mPlacing || !isVisible()) return;
    const QMargins frame = windowFrame(this);
    // No frame yet: mPlacing stays set, so a later move event tries again.
    if (frame.isNull()) return;
    // Compared before mFrame is replaced, because expectedFrame returns mFrame once it is set and
    // the two would then always be equal.
    const bool asExpected = frame == expectedFrame();
    // Cleared before placeOnScreen, whose own move() brings another move event and would otherwise
    // start this again.
    mPlacing = false;
    mFrame = frame;
    // If a top edge of 30 was expected and 40 came, the window reaches 10 pixels further than
    // planned, so it is fitted again with the frame now in mFrame. One that came as expected is
    // refitted only if it sticks out of the area.
    if (!asExpected || !mArea.contains(frameGeometry())) placeOnScreen();
}

// As dialogs do: Enter is OK and Escape Cancel unless the focused widget takes the key itself.
void TFormCameraPara::keyPressEvent(QKeyEvent* event) {
    // The Enter key of the number pad carries the keypad modifier, so that one is ignored. With
    // Shift, Ctrl or Alt held, the key goes to the base class.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter))
        mUi.btnOK->click();
    else if (plain && event->key() == Qt::Key_Escape)
        mUi.btnCancel->click();
    else
        QWidget::keyPressEvent(event);
}

// Wraps round at both ends. The count is added because % keeps a minus sign in C++: from page 0 of
// 4, a step of -1 gives (0 - 1 + 4) % 4 = 3.
void TFormCameraPara::turnPage(int step) {
    const int count = mUi.tabPages->count();
    mUi.tabPages->setCurrentIndex((mUi.tabPages->currentIndex() + step + count) % count);
}

// The loading half of the dialog; updatePara and the store methods are the other, so a new setting
// needs a line in both. With an invalid index the fields keep what they show.
void TFormCameraPara::updateForm() {
    if (!isCameraIdxValid()) {
        zkv::APPshowMessage("(mIdx<0) || (mIdx>=MAX_CAMERA_CNT)", zkv::LK_FAILURE);
        return;
    }
    mUi.gbCameraPara->setTitle(QCoreApplication::translate("frmCameraPara", "相机%1参数").arg(mIdx + 1));
    const TCameraPara& para = monitorConfig.cameraPara[mIdx];
    showCameraCount();
    // Checking one brand clears the others, so no button has to be unchecked by hand.
    if (monitorConfig.cameraType == CT_AHUA) mUi.rbAHua->setChecked(true);
    if (monitorConfig.cameraType == CT_HIK) mUi.rbHik->setChecked(true);
    if (monitorConfig.cameraType == CT_SIM) mUi.rbSimulate->setChecked(true);
    mUi.edtAccount->setText(zkq::str2qstr(para.Account));
    mUi.edtPassWord->setText(zkq::str2qstr(para.passWord));
    mUi.edtIP->setText(zkq::str2qstr(para.IP));
    mUi.chkIsShowLog->setChecked(monitorConfig.isShowLog);
    mUi.chkSaveDetectePic->setChecked(monitorConfig.isSaveDetectePic);
    if (para.resolution >= 0 && para.resolution < mUi.cbbResolution->count())
        mUi.cbbResolution->setCurrentIndex(para.resolution);
    if (para.AgreementType == 0) mUi.rbTCP->setChecked(true);
    if (para.AgreementType == 1) mUi.rbUDP->setChecked(true);
    mUi.cbbDetectStream->setCurrentIndex(para.detectStream);
    mUi.cbbDisplayStream->setCurrentIndex(para.displayStream);
    mUi.chkDetectePeople->setChecked(para.needDetecte);
    mUi.chkSaveImg->setChecked(para.needSaveImg);
    mUi.sbxConfThresh->setValue(para.ConfThresh);
    mUi.sbxSaveImg->setValue(para.saveImgDelayTime);
    mUi.sbxPersonHold->setValue(para.personHoldMs);
    mUi.retention.show(monitorConfig.retention);
    mUi.clips.show(monitorConfig.globalPara().clips);
    mUi.gbFleet->fill(monitorConfig.mqtt);
    mUi.gbModbus->fill(monitorConfig.modbus);
}

// Everything is stored before the single save, and only then are outputs restarted and the camera
// reported, so whoever reacts finds the complete new settings.
void TFormCameraPara::updatePara() {
    if (!isCameraIdxValid()) {
        zkv::APPshowMessage("(mIdx<0) || (mIdx>=MAX_CAMERA_CNT)", zkv::LK_FAILURE);
        return;
    }
    // Each store method runs in a statement of its own; joined with ||, the first change found
    // would keep the later ones from being stored.
    const bool connectionChanged = storeConnection();
    const bool resolutionChanged = storeResolution();
    const bool countChanged = storeGlobal();
    storeDetection();
    monitorConfig.isShowLog = mUi.chkIsShowLog->isChecked();
    const bool fleetChanged = mUi.gbFleet->store(monitorConfig.mqtt);
    const bool modbusChanged = mUi.gbModbus->store(monitorConfig.modbus);
    monitorConfig.save();
    // An output whose settings did not change is left running undisturbed.
    if (fleetChanged) fleetPublisher.startPublishing(monitorConfig.mqtt);
    if (modbusChanged) modbusServer.startServing(monitorConfig.modbus);
    // The higher level wins: with a new address and a new resolution the camera gets 2, with the
    // address alone 1, with neither 0.
    reportChanges(countChanged, resolutionChanged ? 2 : connectionChanged ? 1 : 0);
}

// One report for each kind of change, the count first, so that the grid has its panes before
// the camera reconnects. A camera that does not reconnect still gets the threads its flags
// now ask for.
void TFormCameraPara::reportChanges(bool countChanged, int reconnect) {
    // A new count together with a new address sends 3 and then 1; an OK without changes still
    // sends 0.
    if (countChanged) emit visionSystem.changeParams(mIdx, 3);
    emit visionSystem.changeParams(mIdx, reconnect);
}

// Login, address, protocol and streams; true when any of them changed.
bool TFormCameraPara::storeConnection() {
    TCameraPara& para = monitorConfig.cameraPara[mIdx];
    // Starts from the stored values and writes the whole set back, so what is not edited here,
    // such as the resolution, keeps its value.
    TCameraStartPara c = para.startPara();
    c.account = zkq::qstr2str(mUi.edtAccount->text());
    c.password = zkq::qstr2str(mUi.edtPassWord->text());
    c.ip = zkq::qstr2str(mUi.edtIP->text());
    c.detectStream = mUi.cbbDetectStream->currentIndex();
    c.displayStream = mUi.cbbDisplayStream->currentIndex();
    const bool tcp = mUi.rbTCP->isChecked();
    // Only 0 and 1 are exchanged: a stored 1 with TCP checked becomes 0. Any other stored value is
    // kept.
    if (tcp && c.agreementType == 1)
        c.agreementType = 0;
    else if (!tcp && c.agreementType == 0)
        c.agreementType = 1;
    return para.setStartPara(c);
}

// The list offers 1, 2 and 4. A count of 3 from the file is what the monitor runs, so it is
// offered too while it is stored: an OK for something else must not change it to whatever
// item happened to show.
void TFormCameraPara::showCameraCount() {
    const int runs = monitorConfig.activeCameraCount();
    QComboBox* box = mUi.cbxCameraCnt;
    // Runs from the end, because removing an item shifts those behind it, and these have been
    // visited already.
    for (int i = box->count() - 1; i >= 0; --i) {
        const int item = box->itemText(i).toInt();
        if (item != runs && !kOfferedCounts.contains(item)) box->removeItem(i);
    }
    // For a running count of 3, the items 1 and 2 are smaller, so it goes in at position 2 and the
    // list reads 1, 2, 3, 4. Once another count runs, the loop above takes the 3 out again.
    if (box->findText(QString::number(runs)) < 0) {
        int at = 0;
        while (at < box->count() && box->itemText(at).toInt() < runs)
            ++at;
        box->insertItem(at, QString::number(runs));
    }
    // Chosen by text, since the position of 4 depends on whether 3 is in the list.
    box->setCurrentText(QString::number(runs));
}

bool TFormCameraPara::storeResolution() {
    TCameraPara& para = monitorConfig.cameraPara[mIdx];
    // Read anew after storeConnection, so writing it back keeps the login and address stored a
    // moment ago.
    TCameraStartPara c = para.startPara();
    if (mUi.cbbResolution->currentIndex() == c.resolution) return false;
    c.resolution = mUi.cbbResolution->currentIndex();
    para.setStartPara(c);
    return true;
}

// Count, detection pictures, retention and brand; true when the count changed. Compared with
// what runs, so a stored count outside 1-4 is stored as that without a change.
bool TFormCameraPara::storeGlobal() {
    // Works on a copy and hands it back in one call, so global values without a field here stay as
    // they are.
    TGlobalPara global = monitorConfig.globalPara();
    const int count = mUi.cbxCameraCnt->currentText().toInt();
    const bool countChanged = count != global.cameraCnt;
    global.cameraCnt = count;
    global.isSaveDetectePic = mUi.chkSaveDetectePic->isChecked();
    mUi.retention.store(global.retention);
    mUi.clips.store(global.clips);
    // If no brand is checked, the stored type remains.
    if (mUi.rbAHua->isChecked()) global.cameraType = CT_AHUA;
    if (mUi.rbHik->isChecked()) global.cameraType = CT_HIK;
    if (mUi.rbSimulate->isChecked()) global.cameraType = CT_SIM;
    monitorConfig.setGlobalPara(global);
    return countChanged;
}

// Untouched zones stay as stored, so bad ones stay in the file to be mended.
void TFormCameraPara::storeDetection() {
    TCameraPara& para = monitorConfig.cameraPara[mIdx];
    TCameraDetectPara detect = para.detectPara();
    detect.needDetecte = mUi.chkDetectePeople->isChecked();
    detect.needSaveImg = mUi.chkSaveImg->isChecked();
    detect.confThresh = mUi.sbxConfThresh->value();
    detect.saveImgDelayTime = mUi.sbxSaveImg->value();
    detect.personHoldMs = mUi.sbxPersonHold->value();
    // detect came from the stored settings, so without a change it already holds the stored zones.
    if (mZoneEditor.changed()) detect.zones = mZoneEditor.pending();
    para.setDetectPara(detect);
}

// The settings are stored before the signal, because the overlays read zones and flags from
// monitorConfig when they refresh. Closing comes last: it also closes the zone editor, whose
// pending zones must have been taken by then.
void TFormCameraPara::btnOK() {
    updatePara();
    emit signalManager.sigUpdateRes(true);
    close();
}

// Nothing has to be undone, as the fields do not write to the settings before OK, and the next
// showCameraPara fills them afresh.
void TFormCameraPara::btnCancel() {
    close();
}

// Runs on the timer and before the dialog is sized. A hidden field keeps its value, and OK stores
// it all the same.
void TFormCameraPara::showCheckedFields() {
    const bool detect = mUi.chkDetectePeople->isChecked();
    mUi.sbxConfThresh->setVisible(detect);
    mUi.label_5->setVisible(detect);
    mUi.chkSaveDetectePic->setVisible(detect);
    mUi.lblPersonHold->setVisible(detect);
    mUi.sbxPersonHold->setVisible(detect);
    const bool save = mUi.chkSaveImg->isChecked();
    mUi.lblSaveImg->setVisible(save);
    mUi.sbxSaveImg->setVisible(save);
}

// The pane must be free to click, and the dialog stays on top of it.
void TFormCameraPara::editZones() {
    // Hiding, unlike closing, sends no close event, so the zone editor stays open for this camera.
    // If begin succeeds, editingEnded shows the dialog again; if it fails, that is done here with
    // the reason.
    hide();
    if (mZoneEditor.begin()) return;
    show();
    mUi.lblZones->setText(QCoreApplication::translate("frmCameraPara", "相机没有画面，无法编辑区域"));
    zkv::APPshowMessage("camera" + std::to_string(mIdx + 1) + ": no picture to draw zones on",
                        zkv::LK_FAILURE);
}

// Clears the zones in the editor only; the settings follow when OK stores them.
void TFormCameraPara::clearZones() {
    mZoneEditor.clear();
    showZonesSummary();
}

// No list and an empty list both count as 0 and read as the whole picture. The zones shown are the
// pending ones, which may not be stored yet.
void TFormCameraPara::showZonesSummary() {
    const auto zones = mZoneEditor.pending();
    const int count = zones ? int(zones->size()) : 0;
    mUi.lblZones->setText(count ? QCoreApplication::translate("frmCameraPara", "危险区域：%1 个").arg(count)
                                : QCoreApplication::translate("frmCameraPara", "危险区域：整个画面"));
}

// Closing drops what was not stored, and the pane shows the stored zones again.
void TFormCameraPara::closeEvent(QCloseEvent* event) {
    mZoneEditor.close();
    QWidget::closeEvent(event);
}

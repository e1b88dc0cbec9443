#pragma once

#include "ui/TClipFields.h"
#include "ui/TRetentionFields.h"
#include "ui/TZoneEditor.h"

#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QVBoxLayout;
class TFleetSettingsBox;
class TSettingsPage;
class TModbusSettingsBox;

// The first page holds the camera's connection and the global switches; the later pages what
// was added since: per camera, storage, fleet outputs. OK and Cancel sit below the pages.
struct Ui_frmCameraPara {
    QVBoxLayout* verticalLayout = nullptr;
    QTabWidget* tabPages = nullptr;
    TSettingsPage* pageGeneral = nullptr;
    TSettingsPage* pageCamera = nullptr;
    TSettingsPage* pageStorage = nullptr;
    TSettingsPage* pageFleet = nullptr;
    QGroupBox* groupBox = nullptr;
    QGridLayout* gridLayout_2 = nullptr;
    QLabel* lblCameraCnt = nullptr;
    QComboBox* cbxCameraCnt = nullptr;
    QCheckBox* chkIsShowLog = nullptr;
    QCheckBox* chkDetectePeople = nullptr;
    QCheckBox* chkSaveDetectePic = nullptr;
    QCheckBox* chkSaveImg = nullptr;
    QLabel* lblSaveImg = nullptr;
    QSpinBox* sbxSaveImg = nullptr;
    QLabel* label_5 = nullptr;
    QDoubleSpinBox* sbxConfThresh = nullptr;
    QGroupBox* groupBox_4 = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QRadioButton* rbHik = nullptr;
    QRadioButton* rbAHua = nullptr;
    QRadioButton* rbSimulate = nullptr;
    QGroupBox* gbCameraPara = nullptr;
    QGridLayout* gridLayout = nullptr;
    QLabel* label = nullptr;
    QLineEdit* edtAccount = nullptr;
    QLabel* label_2 = nullptr;
    QLineEdit* edtPassWord = nullptr;
    QLabel* label_3 = nullptr;
    QLineEdit* edtIP = nullptr;
    QLabel* label_4 = nullptr;
    QComboBox* cbbResolution = nullptr;
    QGroupBox* groupBox_3 = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QRadioButton* rbTCP = nullptr;
    QRadioButton* rbUDP = nullptr;
    QGroupBox* gbZones = nullptr;
    QGridLayout* gridZones = nullptr;
    QPushButton* btnEditZones = nullptr;
    QPushButton* btnClearZones = nullptr;
    QLabel* lblZones = nullptr;
    QGroupBox* gbDetection = nullptr;
    QGridLayout* gridDetection = nullptr;
    QLabel* lblPersonHold = nullptr;
    QSpinBox* sbxPersonHold = nullptr;
    QLabel* lblDetectStream = nullptr;
    QComboBox* cbbDetectStream = nullptr;
    QLabel* lblDisplayStream = nullptr;
    QComboBox* cbbDisplayStream = nullptr;
    QGroupBox* gbRetention = nullptr;
    QGridLayout* gridRetention = nullptr;
    TRetentionFields retention;
    QGroupBox* gbClips = nullptr;
    QGridLayout* gridClips = nullptr;
    TClipFields clips;
    TFleetSettingsBox* gbFleet = nullptr;
    TModbusSettingsBox* gbModbus = nullptr;
    QGroupBox* groupBox_5 = nullptr;
    QGridLayout* gridLayout_3 = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    void setupUi(QWidget* form);
    void retranslateUi(QWidget* form);

private:
    TSettingsPage* addPage(const char* name);
    QGridLayout* addGridBox(TSettingsPage* page, QGroupBox*& box, const char* name, const char* gridName);
    void setupGlobalBox();
    void setupCameraBox();
    void setupZoneButtons();
    void setupDetection();
    void setupStoragePage();
    void setupFleetPage();
    void setupButtonBox(QWidget* form);
};

// The parameter dialog: the global settings and those of one camera. OK stores every page,
// saves and reports what changed; Cancel and closing only hide it. It opens inside the free
// area of the calling window's screen, frame included. While zones are drawn on the camera's
// pane it hides, and shows again when the drawing ends.
class TFormCameraPara : public QWidget {
    Q_OBJECT
public:
    explicit TFormCameraPara(QWidget* parent);
    ~TFormCameraPara() override;

    void showCameraPara(int idx);
    void updateForm();
    void updatePara();
    void initForm();

    Ui_frmCameraPara mUi;
    QTimer mTimer;
    int mIdx = 0;
    TZoneEditor mZoneEditor;

public slots:
    void btnOK();
    void btnCancel();
    void showCheckedFields(); // on the dialog's timer
    void editZones();
    void clearZones();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void showZonesSummary();
    void placeOnScreen();
    QMargins expectedFrame() const;
    void turnPage(int step);

    bool isCameraIdxValid() const;
    void showCameraCount();
    bool storeConnection();
    bool storeResolution();
    bool storeGlobal();
    void storeDetection();
    void reportChanges(bool countChanged, int reconnect);

    QPointer<QWidget> mCaller;
    QRect mArea;           // the free area it was last placed in
    QMargins mFrame;       // the window manager's frame, once seen
    bool mPlacing = false; // opened, and its frame not seen yet
};

#pragma once

#include "ui/TClipFields.h"
#include "ui/TRetentionFields.h"
#include "ui/TZoneEditor.h"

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
class QVBoxLayout;
class TFleetSettingsBox;
class TModbusSettingsBox;

struct Ui_frmCameraPara {
    QVBoxLayout* verticalLayout = nullptr;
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
    TFleetSettingsBox* gbFleet = nullptr;
    TModbusSettingsBox* gbModbus = nullptr;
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
    QPushButton* btnEditZones = nullptr;
    QPushButton* btnClearZones = nullptr;
    QLabel* lblZones = nullptr;
    QLabel* lblPersonHold = nullptr;
    QSpinBox* sbxPersonHold = nullptr;
    QLabel* lblDetectStream = nullptr;
    QComboBox* cbbDetectStream = nullptr;
    QLabel* lblDisplayStream = nullptr;
    QComboBox* cbbDisplayStream = nullptr;
    QGroupBox* groupBox_5 = nullptr;
    QGridLayout* gridLayout_3 = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    TRetentionFields retention;
    TClipFields clips;

    void setupUi(QWidget* form);
    void retranslateUi(QWidget* form);

private:
    void setupGlobalBox(QWidget* form);
    void setupCameraBox(QWidget* form);
    void setupZoneButtons();
    void setupPersonHold();
    void setupStreams();
    void setupButtonBox(QWidget* form);
};

// The parameter dialog: the global settings and those of one camera. OK stores, saves
// and reports what changed; Cancel and closing only hide it. While zones are drawn on the
// camera's pane it hides, and shows again when the drawing ends.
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

private:
    void showZonesSummary();

    bool isCameraIdxValid() const;
    void showCameraCount();
    bool storeConnection();
    bool storeResolution();
    bool storeGlobal();
    void storeDetection();
    void reportChanges(bool countChanged, int reconnect);
};

#pragma once

#include "config/TMonitorConfig.h"

#include <QList>
#include <QTimer>
#include <QWidget>

class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QVBoxLayout;
class TCameraView;
class TFormCameraPara;

struct Ui_frmMain {
    QHBoxLayout* horizontalLayout = nullptr;
    QWidget* widget = nullptr;
    QVBoxLayout* layoutMain = nullptr;
    QWidget* wdgView = nullptr;
    QGridLayout* gridLayout_2 = nullptr;
    QGridLayout* layOutCamerView = nullptr;
    QGroupBox* gbControl = nullptr;

    void setupUi(QWidget* form);
    void retranslateUi(QWidget* form);
};

// The camera page of the main window: one pane per camera above the log panel. It keeps
// Qt from painting over playing video and keeps each overlay on its pane.
class TFormMain : public QWidget {
    Q_OBJECT
public:
    TFormMain();
    ~TFormMain() override;

    Ui_frmMain mUi;
    QTimer mTimer;
    TCameraView* mCameraViews[MAX_CAMERA_CNT] = {};
    TFormCameraPara* mFrmCameraPara = nullptr;

    // Requests the control thread may refuse while busy; a refused one is repeated on the
    // next polls, or a settings change or a new pane would never take effect.
    void queueRestart(const QList<int>& cameras);
    void queueStartAll();

public slots:
    void showCamerConfig(int idx);
    void pollViews(); // the 200 ms poll
    void updateCameraView(int cnt);
    void updateCameraViewEnabled();
    void syncPosAndSizeForDetectView();

private:
    void addCameraView(int idx);
    void removeCameraView(int idx);
    void syncDetectView(int idx);
    void requestPending();

    QList<int> mPendingRestart;
    bool mPendingStartAll = false;
};

/*
 * Runs the monitor's main window: a two-column grid of camera panes above a log strip, with a
 * settings dialog opened from a pane. A 200 ms timer drives the upkeep, retrying camera starts and
 * restarts, switching pane painting and keeping each overlay on its pane. Panes are stored by
 * camera index, and the same index picks the grid cell, so they are added and removed at the high
 * end. Start and restart requests stay pending until the vision system accepts them.
 */
#include "ui/TFormMain.h"

#include "camera/TCameraPlugin.h"
#include "ui/TCameraView.h"
#include "ui/TCompositor.h"
#include "ui/TDetecteView.h"
#include "ui/TFormCameraPara.h"
#include "ui/TSignalManager.h"
#include "ui/TPaneHandle.h"
#include "vision/TDetecteManager.h"
#include "vision/TVisionSystem.h"

#include <TLogServer.h>
#include <ZKQBase.h>

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

// Nests the pane grid inside the left column, whose vertical layout leaves room for the log view
// that the constructor appends below it. The control box takes the right side.
void Ui_frmMain::setupUi(QWidget* form) {
    if (form->objectName().isEmpty()) form->setObjectName("frmMain");
    form->resize(946, 641);
    horizontalLayout = new QHBoxLayout(form);
    horizontalLayout->setSpacing(0);
    horizontalLayout->setObjectName("horizontalLayout");
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    widget = new QWidget(form);
    widget->setObjectName("widget");
    layoutMain = new QVBoxLayout(widget);
    layoutMain->setSpacing(0);
    layoutMain->setObjectName("layoutMain");
    layoutMain->setContentsMargins(0, 0, 0, 0);
    wdgView = new QWidget(widget);
    wdgView->setObjectName("wdgView");
    gridLayout_2 = new QGridLayout(wdgView);
    gridLayout_2->setSpacing(0);
    gridLayout_2->setObjectName("gridLayout_2");
    gridLayout_2->setContentsMargins(0, 0, 0, 0);
    layOutCamerView = new QGridLayout();
    layOutCamerView->setObjectName("layOutCamerView");
    gridLayout_2->addLayout(layOutCamerView, 0, 0, 1, 1);
    layoutMain->addWidget(wdgView);
    horizontalLayout->addWidget(widget);
    gbControl = new QGroupBox(form);
    gbControl->setObjectName("gbControl");
    gbControl->setMinimumSize(QSize(200, 0));
    // Equal minimum and maximum widths pin the box at 200 pixels, while 16777215 is Qt's largest
    // widget size and leaves the height unbounded.
    gbControl->setMaximumSize(QSize(200, 16777215));
    horizontalLayout->addWidget(gbControl);
    // Must follow the creation of the widgets, because it dereferences gbControl.
    retranslateUi(form);
    QMetaObject::connectSlotsByName(form);
}

void Ui_frmMain::retranslateUi(QWidget* form) {
    form->setWindowTitle(QCoreApplication::translate("frmMain", "frm"));
    gbControl->setTitle(QString());
}

TFormMain::TFormMain() {
    mUi.setupUi(this);
    mUi.gbControl->hide();
    QWidget* log = logServer.logView();
    log->show();
    log->setFixedHeight(80);
    mUi.layoutMain->addWidget(log, 0);

    // Set before the panes are built, since this count bounds the loop here and the later ones
    // over the panes.
    cameraPlugin.activeCount = monitorConfig.activeCameraCount();
    cameraPlugin.activeType = monitorConfig.cameraType;
    // A hand-edited count of three gets the layout that growing to three gives.
    for (int i = 0; i < cameraPlugin.activeCount; ++i)
        addCameraView(i);

    connect(&mTimer, &QTimer::timeout, this, &TFormMain::pollViews);
    mTimer.start(200);
}

TFormMain::~TFormMain() {
    for (int i = 0; i < std::min(cameraPlugin.activeCount, MAX_CAMERA_CNT); ++i)
        cameraPlugin.closePlay(i);
    mTimer.stop();
    // The dialog is a top-level window of its own, so no parent deletes it.
    delete mFrmCameraPara;
}

// Creates pane idx with its overlay, places it and hands its window to the control thread.
void TFormMain::addCameraView(int idx) {
    publishSimulatedVideo(idx);
    auto* view = new TCameraView();
    mCameraViews[idx] = view;
    connect(view, &TCameraView::rightButton, this, &TFormMain::showCamerConfig);
    view->setCameraIdx(idx);
    visionSystem.setWindowHandle(paneWindowHandle(view), idx);
    // Two panes per row, filled left to right: index 2 lands in row 1, column 0, and index 3 in
    // row 1, column 1.
    mUi.layOutCamerView->addWidget(view, idx / 2, idx % 2, 1, 1);
}

void TFormMain::removeCameraView(int idx) {
    TCameraView* view = mCameraViews[idx];
    // An empty slot is left alone, so removing the same pane twice does no harm.
    if (!view) return;
    view->setParent(nullptr);
    mUi.layOutCamerView->removeWidget(view);
    mUi.layOutCamerView->update();
    delete view;
    // The timer's loops test this slot for null before using a pane, so it must not keep the
    // deleted pointer.
    mCameraViews[idx] = nullptr;
}

void TFormMain::showCamerConfig(int idx) {
    // Built at the first request and then reused for whichever camera is asked for.
    if (!mFrmCameraPara) mFrmCameraPara = new TFormCameraPara(this);
    mFrmCameraPara->showCameraPara(idx);
}

void TFormMain::pollViews() {
    logServer.logView()->setVisible(monitorConfig.isShowLog);
    AppCPUlimit(kCpuSharePercent);
    detecteManager.weighDecoding();
    updateCameraViewEnabled();
    syncPosAndSizeForDetectView();
}

// Matches the panes to the active count and ignores its argument. The grid's item count serves as
// the next free index, which holds because panes occupy 0 to n-1 without gaps. Going from 1 to 4
// adds 1, 2 and 3 and queues those for restart; camera 0 is untouched.
void TFormMain::updateCameraView(int) {
    const int n = mUi.layOutCamerView->count();
    const int k = std::clamp(cameraPlugin.activeCount, 0, MAX_CAMERA_CNT);
    if (n < k) {
        QList<int> added;
        for (int i = n; i < k; ++i) {
            addCameraView(i);
            added.append(i);
        }
        mUi.layOutCamerView->update();
        queueRestart(added);
    } else if (n > k) {
        // Counts down so the remaining indexes stay contiguous: going from 4 to 2 removes 3, then
        // 2.
        for (int i = n - 1; i >= k; --i)
            removeCameraView(i);
        mPendingRestart.clear();
        visionSystem.stopSurplusCameras();
    }
}

// Merges without duplicates: 2 and 3 queued onto a pending 1 and 2 leave 1, 2, 3. The request is
// tried at once, and later ticks repeat it if it is refused.
void TFormMain::queueRestart(const QList<int>& cameras) {
    for (int i : cameras)
        if (!mPendingRestart.contains(i)) mPendingRestart.append(i);
    requestPending();
}

void TFormMain::queueStartAll() {
    mPendingStartAll = true;
    requestPending();
}

// Each request is cleared only when the vision system returns true. A full start is offered before
// single restarts.
void TFormMain::requestPending() {
    if (mPendingStartAll && visionSystem.startCameras()) mPendingStartAll = false;
    if (!mPendingRestart.isEmpty() && visionSystem.restartCameras(mPendingRestart)) mPendingRestart.clear();
}

void TFormMain::updateCameraViewEnabled() {
    requestPending();
    visionSystem.stopSurplusCameras();
    for (int i = 0; i < std::min(cameraPlugin.activeCount, MAX_CAMERA_CNT); ++i) {
        TCameraView* view = mCameraViews[i];
        if (!view) continue;
        // A playing camera whose detection is blind counts as not live, so its pane paints itself
        // and shows as offline.
        const bool live = cameraPlugin.getCameraStatus(i) && !detecteManager.isCameraBlind(i);
        // Painting is switched only when the state changes, although this runs on every tick.
        if (live && view->updatesEnabled()) {
            view->setUpdatesEnabled(false);
        } else if (!live && !view->updatesEnabled()) {
            view->setUpdatesEnabled(true);
        }
        view->setOffline(!live);
    }
}

// An overlay lies only over a playing camera's pane; a pane without video keeps no stray
// window over it. Every tick also follows the compositing manager coming or going and
// drops boxes of a camera whose results ended.
void TFormMain::syncPosAndSizeForDetectView() {
    const bool composited = isCompositingActive();
    for (int i = 0; i < std::min(cameraPlugin.activeCount, MAX_CAMERA_CNT); ++i) {
        if (!mCameraViews[i] || !mCameraViews[i]->mDetecteView) continue;
        TDetecteView* overlay = mCameraViews[i]->mDetecteView;
        overlay->setComposited(composited);
        if (cameraPlugin.getCameraStatus(i))
            syncDetectView(i);
        else
            overlay->hide();
        overlay->refresh();
    }
}

void TFormMain::syncDetectView(int idx) {
    TCameraView* view = mCameraViews[idx];
    TDetecteView* overlay = view->mDetecteView;
    const QPoint pane = view->mapToGlobal(QPoint(0, 0));
    const QPoint over = overlay->mapToGlobal(QPoint(0, 0));
    // Both origins are compared in screen coordinates, as the overlay is a window of its own. It
    // is moved only when its size or position differs.
    if (overlay->size() != view->size() || pane != over) overlay->setGeometry(QRect(pane, view->size()));
    view->updateOverlayVisibility();
}

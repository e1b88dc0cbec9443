/*
 * Runs one camera's pane and keeps the overlay window above it in step. Size changes go out
 * through signalManager with the camera's index and reach the overlay, while detection boxes come
 * in the same way and are dropped here when they belong to another camera. Presses and drops on
 * the overlay come back through the event filter to the pane's own handlers. A dropped video file
 * becomes the camera's simulated source, is stored in the settings and plays at once when the
 * simulated plug-in is active.
 */
#include "ui/TCameraView.h"

#include "camera/TCameraPlugin.h"
#include "config/TMonitorConfig.h"
#include "ui/TDetecteView.h"
#include "ui/TSignalManager.h"
#include "ui/TPaneHandle.h"
#include "ui/TWindowVisible.h"

#include <ZKQBase.h>
#include <zkvFunctions.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <cstdio>

TCameraView::TCameraView() {
    // Made without a parent, the overlay is a window of its own that Qt neither moves nor resizes
    // with the pane, so size and position must reach it by signal.
    mDetecteView = new TDetecteView();
    signalManager.connectResizeEvent(mDetecteView, &TDetecteView::followResize);
    signalManager.connectMoveEvent(mDetecteView, &TDetecteView::followMove);
    signalManager.connectUpdateRes(mDetecteView, &TDetecteView::updateRes);
    // The overlay lies over the pane, so what the user does on it is meant for the pane.
    mDetecteView->setAcceptDrops(true);
    mDetecteView->installEventFilter(this);
    mDetecteView->show();

    // The plug-in draws into this widget's own window, so it must have one, and no
    // ancestor needs one of its own for that.
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setUpdatesEnabled(true);
    setAcceptDrops(true);
    mCameraIdx = 0;
    signalManager.connectDrawDetecteRes(this, &TCameraView::drawDetecteRes);
}

// No parent widget owns the overlay, so it is deleted here.
TCameraView::~TCameraView() {
    delete mDetecteView;
}

// The pane sorts boxes by its index, the overlay sorts resize and move signals by its own, so both
// must name the same camera.
void TCameraView::setCameraIdx(int idx) {
    mCameraIdx = idx;
    mDetecteView->mCameraIdx = idx;
}

void TCameraView::setOffline(bool offline) {
    if (offline == mOffline) return;
    mOffline = offline;
    // No boxes over a pane without pictures; the next detection pass shows the overlay again.
    if (offline) mDetecteView->hide();
    update();
}

// Paints nothing while online and leaves the window to the plug-in's video.
void TCameraView::paintEvent(QPaintEvent*) {
    if (!mOffline) return;
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    QFont font = painter.font();
    // A 960 x 540 pane gets 540 / 24 = 22 points; below 192 pixels on the shorter side the size
    // stays at 8.
    font.setPointSize(std::max(8, std::min(width(), height()) / 24));
    painter.setFont(font);
    painter.setPen(QColor(230, 230, 230));
    painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                     tr("相机离线，正在重新连接…"));
}

// The boxes are set before the overlay may be shown, so it does not appear with those of an
// earlier pass.
void TCameraView::drawDetecteRes(int idx, const TOverlayBoxes& boxes) {
    if (idx != mCameraIdx) return;
    mDetecteView->setUpdatesEnabled(true);
    mDetecteView->setBoxes(boxes);
    updateOverlayVisibility();
}

void TCameraView::updateOverlayVisibility() {
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    // Both coordinates must be negative: a pane at (-50, 200), partly past the left edge, keeps
    // its overlay.
    if ((origin.x() < 0 && origin.y() < 0) || !isWindowVisible(winId())) {
        mDetecteView->hide();
        emit signalManager.sigCloseFrmCameraPara(true);
        return;
    }
    mDetecteView->setVisible(isVisible() && !mOffline);
}

// Returning true ends the event here; everything else, painting included, goes on to the overlay.
bool TCameraView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != mDetecteView) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        mousePressEvent(static_cast<QMouseEvent*>(event));
        return true;
    case QEvent::DragEnter:
        dragEnterEvent(static_cast<QDragEnterEvent*>(event));
        return true;
    case QEvent::Drop:
        dropEvent(static_cast<QDropEvent*>(event));
        return true;
    default:
        return false;
    }
}

void TCameraView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) emit rightButton(mCameraIdx);
}

void TCameraView::resizeEvent(QResizeEvent*) {
    emit signalManager.sigResizeEvent(mCameraIdx, width(), height());
}

void TCameraView::dragEnterEvent(QDragEnterEvent* event) {
    event->acceptProposedAction();
}

TCameraView* cameraViewOf(int idx) {
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* view = qobject_cast<TCameraView*>(widget);
        if (view && view->mCameraIdx == idx && view->isVisible()) return view;
    }
    return nullptr;
}

bool isSimulatedVideoFile(const std::string& path) {
    const std::string ext = zkv::extractFileExt(path);
    return ext == ".dav" || ext == ".mp4";
}

// Index 2 gives the key "SimulateVidio2". The index is not checked here, so callers pass a valid
// one.
void publishSimulatedVideo(int idx) {
    char key[32];
    std::snprintf(key, sizeof(key), "SimulateVidio%d", idx);
    zkv::APPaddOrSetParamString(key, monitorConfig.cameraPara[idx].SimulateVidio);
}

void TCameraView::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    if (!data || !data->hasUrls() || data->urls().isEmpty()) return;
    const std::string path = zkq::qstr2str(data->urls().first().toLocalFile());
    if (!isSimulatedVideoFile(path)) return;
    playDroppedVideo(path);
}

// The path is published before playback restarts, so the plug-in can find the new one. With
// another camera type active it is only stored.
void TCameraView::playDroppedVideo(const std::string& path) {
    if (mCameraIdx < 0 || mCameraIdx >= MAX_CAMERA_CNT) return;
    monitorConfig.cameraPara[mCameraIdx].SimulateVidio = path;
    publishSimulatedVideo(mCameraIdx);
    monitorConfig.save();
    if (cameraPlugin.activeType != CT_SIM) return;
    cameraPlugin.closePlay(mCameraIdx);
    cameraPlugin.realPlay(paneWindowHandle(this), mCameraIdx);
}

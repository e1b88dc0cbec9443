#pragma once

#include "vision/TPassResult.h"

#include <QWidget>

#include <string>

class TDetecteView;

// One camera's pane. The camera plug-in renders live video straight into its native
// window; its overlay window draws the detections on top.
class TCameraView : public QWidget {
    Q_OBJECT
public:
    TCameraView();
    ~TCameraView() override;

    // Sets the camera of the pane and of its overlay.
    void setCameraIdx(int idx);
    // The overlay shows while the pane is shown on screen with pictures; a minimised main
    // window or a hidden pane hides it and closes the parameter dialog.
    void updateOverlayVisibility();
    // Offline: the camera gives no pictures; the pane says so instead of showing a dead one.
    void setOffline(bool offline);
    bool isOffline() const { return mOffline; }

    int mCameraIdx = 0;
    TDetecteView* mDetecteView = nullptr;

signals:
    void rightButton(int idx);

public slots:
    void drawDetecteRes(int idx, const TOverlayBoxes& boxes = TOverlayBoxes());

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void playDroppedVideo(const std::string& path);

    bool mOffline = false;
};

// The shown pane of camera idx, if any.
TCameraView* cameraViewOf(int idx);
// Whether a dropped file may serve as a simulated camera's video.
bool isSimulatedVideoFile(const std::string& path);
// Hands camera idx's video path from the settings to the simulated camera plug-in.
void publishSimulatedVideo(int idx);

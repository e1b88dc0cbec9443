#pragma once

#include <InferKit.h>

#include <QFont>
#include <QWidget>

#include <utility>
#include <vector>

class QPainter;

// The see-through window over a camera pane that outlines the persons found in the
// camera's latest frame. It holds no picture; it repaints the boxes only.
class TDetecteView : public QWidget {
    Q_OBJECT
public:
    TDetecteView();
    ~TDetecteView() override;

    int mCameraIdx = 0;

public slots:
    // The pane of camera idx was resized, or moved on screen.
    void resizeEvent(int idx, int width, int height);
    void moveEvent(int idx, int x, int y);
    void updateRes(bool changed);

protected:
    using QWidget::moveEvent;
    using QWidget::resizeEvent;
    void paintEvent(QPaintEvent* event) override;

private:
    bool mayDraw() const;
};

// Label font for an overlay of the given size.
QFont detectionLabelFont(const QSize& viewSize);
// Draws results, found in a frame of frameSize (width, height), scaled onto a view of viewSize.
void paintDetections(QPainter& painter, const QSize& viewSize, const std::vector<TDetectRes>& results,
                     const std::pair<int, int>& frameSize);

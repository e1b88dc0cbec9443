#pragma once

#include "vision/TPassResult.h"

#include <InferKit.h>
#include <TZones.h>

#include <QFont>
#include <QString>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

class QPainter;

// Zones the parameter dialog holds for a camera before OK stores them, shown in place of the
// stored ones; while they are edited also the area being drawn and a hint for the user.
struct TZoneDraft {
    std::shared_ptr<const TZoneList> zones;
    TZonePolygon drawing;
    QString hint;
};

// The see-through window over a camera pane that outlines the persons found in the
// camera's latest frame. It holds no picture; it repaints the boxes only.
// With a compositing manager the whole window is blended over the video. Without one the
// X server would show its transparent pixels black, so the window is then shaped to the
// pixels of the boxes and labels: the video shows everywhere else, and clicks and drops
// there reach the pane itself.
class TDetecteView : public QWidget {
    Q_OBJECT
public:
    TDetecteView();
    ~TDetecteView() override;

    int mCameraIdx = 0;

    // Follows the window system's compositing state.
    void setComposited(bool composited);
    // Shows the camera's newest boxes, as its detection thread sent them.
    void setBoxes(const TOverlayBoxes& boxes);
    // Reshapes and repaints when what is shown changed, so boxes of a camera that stopped or
    // lost its picture disappear.
    void refresh();
    // Shows the draft instead of the stored zones; null shows the stored ones again.
    void setDraft(std::shared_ptr<const TZoneDraft> draft);

public slots:
    // The pane of camera idx was resized, or moved on screen: the overlay follows it.
    void followResize(int idx, int width, int height);
    void followMove(int idx, int x, int y);
    void updateRes(bool changed);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the window shows: the results of one detection pass, the frame they refer to,
    // and the window size they are scaled to.
    struct TShown {
        std::vector<TDetectRes> results;
        std::pair<int, int> frameSize{0, 0};
        QSize viewSize;
        std::shared_ptr<const TZoneList> zones;  // replaced whole when they change
        std::shared_ptr<const TZoneDraft> draft; // likewise
        QString notice;                          // why the picture gives no answer
        bool empty() const {
            return results.empty() && (!zones || zones->empty()) && !draft && notice.isEmpty();
        }
        bool operator==(const TShown& other) const;
    };

    bool mayDraw() const;
    QString pictureNotice() const;
    void paintShown(QPainter& painter) const;
    void applyShape();

    TShown mShown;
    TOverlayBoxes mBoxes;
    std::shared_ptr<const TZoneDraft> mDraft;
    bool mComposited = true;
};

// Label font for an overlay of the given size.
QFont detectionLabelFont(const QSize& viewSize);
// Draws results, found in a frame of frameSize (width, height), scaled onto a view of viewSize:
// persons that count in red, persons outside every zone in a muted colour.
void paintDetections(QPainter& painter, const QSize& viewSize, const std::vector<TDetectRes>& results,
                     const std::pair<int, int>& frameSize, const TZoneList& zones = {});
// Outlines the zones (fractions of the frame) on a view of viewSize.
void paintZones(QPainter& painter, const QSize& viewSize, const TZoneList& zones);
// The area being drawn: its points so far, joined in order, and the hint, at the bottom.
void paintZoneDraft(QPainter& painter, const QSize& viewSize, const TZoneDraft& draft);
// Colours of the overlay.
const QColor& countedPersonColour();
const QColor& uncountedPersonColour();
const QColor& zoneColour();

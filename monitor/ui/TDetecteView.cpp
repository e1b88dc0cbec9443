#include "ui/TDetecteView.h"

#include "config/TMonitorConfig.h"
#include "ui/TCompositor.h"
#include "vision/TDetecteManager.h"
#include "vision/TVisionSystem.h"

#include <ZKQBase.h>

#include <QBitmap>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Halves go to even, as the detection thread rounds its boxes.
int nearestInt(double value) {
    if (!std::isfinite(value)) return 0;
    return static_cast<int>(std::nearbyint(std::clamp(value, -1e9, 1e9)));
}

QPen classPen(const QColor& colour) {
    return QPen(QBrush(colour), 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

QPoint viewPoint(const cv::Point2d& p, const QSize& viewSize) {
    return QPoint(nearestInt(p.x * viewSize.width()), nearestInt(p.y * viewSize.height()));
}

// White on a dark box in the lower left corner, readable on any picture.
void paintHint(QPainter& painter, const QSize& viewSize, const QString& hint) {
    QFont font = painter.font();
    font.setPointSize(std::max(8, std::min(viewSize.width(), viewSize.height()) / 40));
    painter.setFont(font);
    const int flags = Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap;
    const QRect room(10, 0, viewSize.width() - 20, viewSize.height() - 10);
    const QRect text = painter.boundingRect(room, flags, hint);
    painter.fillRect(text.adjusted(-6, -4, 6, 4), QColor(20, 20, 20));
    painter.setPen(Qt::white);
    painter.drawText(text, flags, hint);
}

// The score is not drawn, so it does not count.
bool sameDrawing(const TDetectRes& a, const TDetectRes& b) {
    return a.classId == b.classId && a.box.x == b.box.x && a.box.y == b.box.y && a.box.width == b.box.width &&
           a.box.height == b.box.height;
}

} // namespace

TDetecteView::TDetecteView() {
    // The overlay never takes the focus from the main window; clicks and drops on it are
    // handed to its pane (see TCameraView::eventFilter).
    setWindowFlags(Qt::SubWindow | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setUpdatesEnabled(true);
    // Shaped before it is first shown, so it never appears as a black rectangle.
    setComposited(isCompositingActive());
}

TDetecteView::~TDetecteView() = default;

void TDetecteView::followResize(int idx, int width, int height) {
    if (idx != mCameraIdx) return;
    visionSystem.mCameraViewSize[idx] = {width, height};
    setFixedSize(width, height);
    refresh();
}

void TDetecteView::followMove(int idx, int x, int y) {
    if (idx == mCameraIdx) move(x, y);
}

// refresh repaints only when what is drawn changed.
void TDetecteView::updateRes(bool changed) {
    if (changed) refresh();
}

void TDetecteView::setComposited(bool composited) {
    if (composited == mComposited) return;
    mComposited = composited;
    if (composited)
        clearMask();
    else
        applyShape();
    update();
}

void TDetecteView::refresh() {
    TShown now;
    now.viewSize = size();
    if (mayDraw()) {
        now.results = mBoxes.results;
        now.frameSize = {mBoxes.width, mBoxes.height};
        now.zones = monitorConfig.cameraPara[mCameraIdx].zones();
        now.notice = pictureNotice();
    }
    // The dialog's zones show while it is open, whether or not the camera detects.
    if (mDraft && visionSystem.mMainWindowShown) {
        now.draft = mDraft;
        now.zones = mDraft->zones;
    }
    if (now == mShown) return;
    mShown = std::move(now);
    if (!mComposited) applyShape();
    update();
}

void TDetecteView::setBoxes(const TOverlayBoxes& boxes) {
    mBoxes = boxes;
    refresh();
}

void TDetecteView::setDraft(std::shared_ptr<const TZoneDraft> draft) {
    mDraft = std::move(draft);
    refresh();
}

// The user learns why a playing camera gives no answer, and can act on it.
QString TDetecteView::pictureNotice() const {
    const unsigned problems = detecteManager.pictureProblems(mCameraIdx);
    if (problems & IR_COVERED) return tr("相机被遮挡或画面无内容");
    if (problems & IR_FROZEN) return tr("画面冻结");
    return QString();
}

bool TDetecteView::TShown::operator==(const TShown& other) const {
    return frameSize == other.frameSize && viewSize == other.viewSize && zones == other.zones &&
           draft == other.draft && notice == other.notice &&
           std::equal(results.begin(), results.end(), other.results.begin(), other.results.end(),
                      sameDrawing);
}

// The shape is what paintShown draws, taken from a picture of it.
void TDetecteView::applyShape() {
    QRegion drawn;
    if (!mShown.empty() && !size().isEmpty()) {
        QImage image(size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintShown(painter);
        painter.end();
        drawn = QRegion(QBitmap::fromImage(image.createAlphaMask()));
    }
    // Qt takes an empty mask for none at all; a rectangle outside the window leaves nothing.
    setMask(drawn.isEmpty() ? QRegion(-1, -1, 1, 1) : drawn);
}

void TDetecteView::paintShown(QPainter& painter) const {
    // Unblended, a half-transparent edge pixel inside the shape would show darkened.
    painter.setRenderHint(QPainter::TextAntialiasing, mComposited);
    static const TZoneList none;
    const TZoneList& zones = mShown.zones ? *mShown.zones : none;
    paintZones(painter, size(), zones);
    paintDetections(painter, size(), mShown.results, mShown.frameSize, zones);
    if (mShown.draft) paintZoneDraft(painter, size(), *mShown.draft);
    if (!mShown.notice.isEmpty() && !mShown.draft) paintHint(painter, size(), mShown.notice);
}

bool TDetecteView::mayDraw() const {
    if (mCameraIdx < 0 || mCameraIdx >= MAX_CAMERA_CNT) return false;
    return visionSystem.mMainWindowShown && monitorConfig.cameraPara[mCameraIdx].needDetecte;
}

// Draws what the last refresh took, so the picture always matches the window's shape.
void TDetecteView::paintEvent(QPaintEvent*) {
    if (mShown.empty() || !(mayDraw() || mShown.draft)) return;
    QPainter painter(this);
    paintShown(painter);
}

QFont detectionLabelFont(const QSize& viewSize) {
    // Qt rejects sizes below one point; such a tiny overlay draws with the smallest font.
    const int pointSize = std::max(1, std::min(viewSize.width(), viewSize.height()) / 25);
    return QFont("Times", pointSize, QFont::Bold, false);
}

const QColor& countedPersonColour() {
    static const QColor colour(255, 0, 0);
    return colour;
}

const QColor& uncountedPersonColour() {
    static const QColor colour(150, 150, 150);
    return colour;
}

const QColor& zoneColour() {
    static const QColor colour(255, 220, 0);
    return colour;
}

void paintZones(QPainter& painter, const QSize& viewSize, const TZoneList& zones) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(zoneColour()), 2, Qt::DashLine, Qt::SquareCap, Qt::MiterJoin));
    for (const TZonePolygon& zone : zones) {
        QPolygon outline;
        for (const cv::Point2d& p : zone)
            outline << viewPoint(p, viewSize);
        painter.drawPolygon(outline);
    }
}

void paintZoneDraft(QPainter& painter, const QSize& viewSize, const TZoneDraft& draft) {
    QPolygon points;
    for (const cv::Point2d& p : draft.drawing)
        points << viewPoint(p, viewSize);
    painter.setPen(QPen(QBrush(zoneColour()), 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.drawPolyline(points);
    painter.setBrush(zoneColour());
    for (const QPoint& p : points)
        painter.drawRect(QRect(p - QPoint(3, 3), QSize(7, 7)));
    if (!draft.hint.isEmpty()) paintHint(painter, viewSize, draft.hint);
}

void paintDetections(QPainter& painter, const QSize& viewSize, const std::vector<TDetectRes>& results,
                     const std::pair<int, int>& frameSize, const TZoneList& zones) {
    const QFont font = detectionLabelFont(viewSize);
    painter.setFont(font);
    const int labelHeight = zkq::getTextBounds(font, "person").height();
    // The size and the results are fetched apart; a thread that stopped in between leaves no frame.
    if (results.empty() || frameSize.first <= 0 || frameSize.second <= 0) return;
    const double sx = double(viewSize.width()) / frameSize.first;
    const double sy = double(viewSize.height()) / frameSize.second;
    painter.setBrush(Qt::NoBrush);
    for (const TDetectRes& res : results) {
        if (res.classId != 0 && res.classId != 1) continue;
        const int left = nearestInt(nearestInt(res.box.x) * sx);
        const int top = nearestInt(nearestInt(res.box.y) * sy);
        const int w = nearestInt(nearestInt(res.box.width) * sx);
        const int h = nearestInt(nearestInt(res.box.height) * sy);
        const QColor person = isCountedPerson(res, zones, frameSize.first, frameSize.second)
                                  ? countedPersonColour()
                                  : uncountedPersonColour();
        painter.setPen(classPen(res.classId == 0 ? person : QColor(0, 255, 0, 255)));
        painter.drawRect(left, top, w, h);
        painter.drawText(QPoint(left, top + labelHeight + 1), res.classId == 0 ? "person" : "cut");
    }
}

#include "ui/TZoneEditor.h"

#include "config/TMonitorConfig.h"
#include "ui/TCameraView.h"
#include "ui/TDetecteView.h"

#include <zkvFunctions.h>

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace {

// Four decimals: finer than a pixel of any camera, and short in the settings file.
double fraction(int pixel, int size) {
    if (size <= 0) return 0;
    return std::round(std::clamp(double(pixel) / size, 0.0, 1.0) * 10000) / 10000;
}

} // namespace

TZoneEditor::TZoneEditor() = default;

TZoneEditor::~TZoneEditor() {
    close();
}

void TZoneEditor::open(int idx) {
    close();
    const bool valid = idx >= 0 && idx < MAX_CAMERA_CNT;
    mIdx = valid ? idx : -1;
    mStored = valid ? monitorConfig.cameraPara[idx].zones() : nullptr;
    mPending = mStored;
}

void TZoneEditor::close() {
    if (mEditing) end();
    withdrawDraft();
}

void TZoneEditor::clear() {
    if (mIdx < 0) return;
    mPending = std::make_shared<const TZoneList>();
    showDraft();
}

bool TZoneEditor::begin() {
    TCameraView* pane = mIdx < 0 ? nullptr : cameraViewOf(mIdx);
    if (!pane || !pane->mDetecteView->isVisible()) return false;
    if (mEditing) end();
    withdrawDraft();
    mPane = pane;
    mBefore = mPending;
    mDrawing.clear();
    mNotice.clear();
    mEditing = true;
    // Clicks land on the overlay where it draws and on the pane elsewhere.
    pane->installEventFilter(this);
    pane->mDetecteView->installEventFilter(this);
    mPaneGone = connect(pane, &QObject::destroyed, this, [this] {
        mPane = nullptr;
        cancel();
    });
    takeFocus();
    showDraft();
    zkv::outPutDebugString("drawing zones of camera" + std::to_string(mIdx + 1));
    return true;
}

bool TZoneEditor::eventFilter(QObject* watched, QEvent* event) {
    if (!mEditing || !mPane || (watched != mPane && watched != mPane->mDetecteView)) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return mouseEvent(static_cast<QMouseEvent*>(event));
    case QEvent::KeyPress:
        return keyEvent(static_cast<QKeyEvent*>(event));
    default:
        return false;
    }
}

// A right-click would open the dialog anew; while drawing it ends the drawing instead.
bool TZoneEditor::mouseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        if (event->type() == QEvent::MouseButtonPress) finish();
        return true;
    }
    if (event->button() != Qt::LeftButton) return false;
    takeFocus();
    if (event->type() == QEvent::MouseButtonDblClick)
        closeArea();
    else
        addPoint(event->globalPos());
    return true;
}

bool TZoneEditor::keyEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A held key must not end the drawing right after closing an area.
        if (event->isAutoRepeat()) return true;
        if (mDrawing.empty())
            finish();
        else
            closeArea();
        return true;
    case Qt::Key_Backspace:
        removePoint();
        return true;
    case Qt::Key_Escape:
        cancel();
        return true;
    default:
        return false;
    }
}

// The overlay and the pane cover the same place; the pane's size is the reference.
void TZoneEditor::addPoint(const QPoint& global) {
    const QPoint at = mPane->mapFromGlobal(global);
    const cv::Point2d point(fraction(at.x(), mPane->width()), fraction(at.y(), mPane->height()));
    // A second click on the same pixel makes no new corner.
    if (!mDrawing.empty() && mDrawing.back() == point) return;
    mDrawing.push_back(point);
    mNotice.clear();
    showDraft();
}

void TZoneEditor::removePoint() {
    if (!mDrawing.empty()) mDrawing.pop_back();
    mNotice.clear();
    showDraft();
}

// Only a shape that loads back as a zone is taken; any other would leave the whole picture
// counting at the next start.
bool TZoneEditor::closeArea() {
    if (const TZoneProblem problem = polygonProblem(mDrawing)) {
        mNotice =
            problem == ZP_FEW_POINTS ? tr("区域至少需要三个点") : tr("区域的边不能相交，也不能在一条直线上");
        showDraft();
        return false;
    }
    auto zones = std::make_shared<TZoneList>(*mPending);
    zones->push_back(std::move(mDrawing));
    mPending = std::move(zones);
    mDrawing.clear();
    mNotice.clear();
    showDraft();
    return true;
}

// An area that can be a zone is kept; fewer points, or a shape that cannot, are dropped.
void TZoneEditor::finish() {
    if (mDrawing.size() >= 3) closeArea();
    end();
    emit editingEnded();
}

void TZoneEditor::cancel() {
    mPending = mBefore;
    end();
    emit editingEnded();
}

void TZoneEditor::end() {
    mEditing = false;
    mDrawing.clear();
    mNotice.clear();
    disconnect(mPaneGone);
    if (mPane) {
        mPane->removeEventFilter(this);
        mPane->mDetecteView->removeEventFilter(this);
    }
    showDraft();
}

// Keys go to the focused widget: the pane takes the focus, its window the keyboard.
void TZoneEditor::takeFocus() {
    if (!mPane) return;
    if (!mPane->isActiveWindow()) mPane->activateWindow();
    if (!mPane->hasFocus()) mPane->setFocus(Qt::OtherFocusReason);
}

void TZoneEditor::showDraft() {
    if (!mPane) mPane = cameraViewOf(mIdx);
    if (!mPane) return;
    auto draft = std::make_shared<TZoneDraft>();
    draft->zones = mPending;
    draft->drawing = mDrawing;
    if (mEditing) {
        const QString keys = tr("左键：加点　双击或回车：闭合区域　退格：删除上一点　Esc：取消　"
                                "无点时回车或右键：完成");
        draft->hint = mNotice.isEmpty() ? keys : mNotice + "\n" + keys;
    }
    mPane->mDetecteView->setDraft(std::move(draft));
}

void TZoneEditor::withdrawDraft() {
    if (mPane) mPane->mDetecteView->setDraft(nullptr);
    mPane = nullptr;
}

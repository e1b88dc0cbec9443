#pragma once

#include <TZones.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QEvent;
class QKeyEvent;
class QMouseEvent;
class TCameraView;

// The zones the parameter dialog holds for its camera until OK stores them, and the drawing
// of new ones on the camera's pane. While the dialog is open the pane shows these zones in
// place of the stored ones. Drawing: a left-click adds a point, a double-click or Enter closes
// the area (three points at least, edges that do not cross), Backspace takes back the last
// point, Esc drops the areas of this session; Enter with no point drawn, or a right-click, ends
// drawing. Nothing here touches the stored settings, so detection goes on with the stored
// zones meanwhile.
class TZoneEditor : public QObject {
    Q_OBJECT
public:
    TZoneEditor();
    ~TZoneEditor() override;

    // Takes camera idx's stored zones as the pending ones.
    void open(int idx);
    // Ends drawing without keeping it; the pane shows the stored zones again.
    void close();
    // No zones: the whole picture counts.
    void clear();
    // Starts drawing on the camera's pane; false when no pane shows the camera's picture.
    bool begin();

    bool isEditing() const { return mEditing; }
    const TZonePolygon& drawing() const { return mDrawing; }
    std::shared_ptr<const TZoneList> pending() const { return mPending; }
    // Whether the pending zones are others than the stored ones the dialog opened with.
    bool changed() const { return mPending != mStored; }

signals:
    // Drawing ended by the user, with the areas kept or dropped.
    void editingEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool mouseEvent(QMouseEvent* event);
    bool keyEvent(QKeyEvent* event);
    void addPoint(const QPoint& global);
    void removePoint();
    bool closeArea();
    void finish();
    void cancel();
    void end();
    void takeFocus();
    // Hands the pane what it is to show, or nothing once the dialog is closed.
    void showDraft();
    void withdrawDraft();

    int mIdx = -1;
    std::shared_ptr<const TZoneList> mStored;
    std::shared_ptr<const TZoneList> mPending;
    std::shared_ptr<const TZoneList> mBefore; // pending when drawing began
    TZonePolygon mDrawing;
    QString mNotice;
    QPointer<TCameraView> mPane;
    QMetaObject::Connection mPaneGone;
    bool mEditing = false;
};

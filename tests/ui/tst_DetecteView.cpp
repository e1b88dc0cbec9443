// The camera pane and its overlay: drawing of the boxes, the hub notifications each of
// them reacts to, right-clicks and dropped video files.
#include "UiTestSupport.h"

#include "ui/TCameraView.h"
#include "ui/TDetecteView.h"
#include "ui/TSignalManager.h"
#include "vision/TVisionSystem.h"

#include <TestSupport.h>
#include <zkvFunctions.h>

#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QPainter>
#include <QSignalSpy>
#include <QUrl>
#include <QWindow>

#include <memory>

namespace {

// Builds one result with a fixed score of 0.9. The box is left, top, width and height in pixels of
// the frame, not of the view.
TDetectRes detection(double x, double y, double w, double h, int classId) {
    TDetectRes res;
    res.score = 0.9;
    res.box = {x, y, w, h};
    res.classId = classId;
    return res;
}

// Paints on a fully transparent image, so each coloured pixel found later was put there by
// paintDetections(). No zones are passed, which makes every person count.
QImage render(const QSize& view, const std::vector<TDetectRes>& results, std::pair<int, int> frame) {
    QImage image(view, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintDetections(painter, view, results, frame);
    return image;
}

// Compares all four channels exactly: the blended pixels of smoothed text or edges do not count as
// a hit. The point must lie inside the image.
bool isColour(const QImage& image, int x, int y, QRgb colour) {
    return image.pixel(x, y) == colour;
}

// Middle of the run of colour pixels along a row (or column) between from and to.
double runCentre(const QImage& image, bool alongRow, int line, int from, int to, QRgb colour) {
    int first = -1, last = -1;
    for (int i = from; i <= to; ++i) {
        const bool hit = alongRow ? isColour(image, i, line, colour) : isColour(image, line, i, colour);
        if (!hit) continue;
        if (first < 0) first = i;
        last = i;
    }
    // Only the first and last hit matter, so gaps between them go unnoticed. A 3-pixel edge on
    // columns 49 to 51 gives 50.0; no hit gives -1, which no caller can mistake for a position.
    return first < 0 ? -1 : (first + last) / 2.0;
}

// The bottom and right of a QRect are its last row and column, hence the <= in both loops. The
// area must lie within the image.
int countColour(const QImage& image, const QRect& area, QRgb colour) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += isColour(image, x, y, colour);
    return n;
}

// Drags data onto a window and drops it there, as the window system does.
void dropOn(QWidget& target, const QMimeData& data) {
    // Events go to the native window rather than the widget, so Qt itself picks the widget under
    // the point. The handle exists only once the widget has a native window, so callers show the
    // target first.
    QWindow* window = target.windowHandle();
    const QPoint centre(target.width() / 2, target.height() / 2);
    // The enter event has to come first: Qt remembers the widget that accepted it and delivers the
    // drop there. sendEvent() returns after handling, so data only needs to live for this call.
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDropEvent drop(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
}

const QRgb kRed = qRgba(255, 0, 0, 255);
const QRgb kGreen = qRgba(0, 255, 0, 255);

} // namespace

// The tests share the global settings, plug-in, hub and vision system, and mostly leave their
// changes in place. A new test should set each value it depends on instead of counting on a
// default.
class TestDetecteView : public QObject {
    Q_OBJECT
private slots:
    void zonesOutlinedAndOutsidePersonsMuted();
    void zoneDraftDrawnWithHint();
    // Qt Test runs this before all other slots, wherever it is declared, so the plug-in is loaded
    // by the time a pane opens or closes a camera.
    void initTestCase() { QVERIFY(cameraPlugin.loadDll()); }
    void labelFont_data();
    void labelFont();
    void boxScaledToView();
    void classesColouredAndLabelled();
    void nothingDrawnWithoutFrame();
    void overlayWindow();
    void overlayDeletedWithPane();
    void hubSignalsReachOnlyTheirOverlay();
    void drawDetecteResOnlyForItsPane();
    void hiddenPaneHidesOverlayAndClosesDialog();
    void rightClick();
    void drop_data();
    void drop();
    void dropWithoutUrls();

private:
    // Opens the library from the same root that install() gives the loader. Both must end up with
    // one loaded copy, or the calls made by the panes would not show up in takeCalls().
    zkvuitest::FakeCamera mCamera;
};

void TestDetecteView::labelFont_data() {
    QTest::addColumn<QSize>("view");
    QTest::addColumn<int>("points");
    // The expected sizes fit the view height divided by 25 and rounded down: 300 / 25 = 12, 800 /
    // 25 = 32 and 540 / 25 = 21.6, which gives 21. The last row tells cutting from rounding.
    QTest::newRow("400x300") << QSize(400, 300) << 12;
    QTest::newRow("1000x800") << QSize(1000, 800) << 32;
    QTest::newRow("960x540") << QSize(960, 540) << 21;
}

void TestDetecteView::labelFont() {
    QFETCH(QSize, view);
    QFETCH(int, points);
    const QFont font = detectionLabelFont(view);
    QCOMPARE(font.pointSize(), points);
    // family() gives the name that was asked for, so this holds on a machine without that font. A
    // weight of 75 is bold on the scale of Qt 5.
    QCOMPARE(font.family(), QString("Times"));
    QCOMPARE(font.weight(), 75);
    QVERIFY(!font.italic());
}

// A 1920 x 1080 frame in a 960 x 540 view: (100.4, 200.4, 50, 80) becomes (50, 100, 25, 40).
void TestDetecteView::boxScaledToView() {
    // Both axes shrink by half, so the corner falls on (50.2, 100.2) and has to land on whole
    // pixels (50, 100).
    const QImage image = render(QSize(960, 540), {detection(100.4, 200.4, 50, 80, 0)}, {1920, 1080});
    // Each 3-pixel edge is centred on the box's outline; rows and columns are chosen clear of the label.
    QCOMPARE(runCentre(image, true, 110, 30, 62, kRed), 50.0);   // left edge
    QCOMPARE(runCentre(image, true, 110, 63, 95, kRed), 75.0);   // right edge: 50 + 25
    QCOMPARE(runCentre(image, false, 60, 80, 110, kRed), 100.0); // top edge
    // The left edge covers columns 49 to 51, which makes 48 the first column outside it.
    QCOMPARE(runCentre(image, false, 48, 80, 160, kRed), -1.0);  // nothing left of the box
    // The label may reach down to the bottom edge, but never past it.
    int lastRow = -1;
    // Column 70 lies between the two side edges, so the lowest red pixel there belongs to the
    // bottom edge or to a label that runs past it. The edge covers rows 139 to 141, hence the - 1
    // below.
    for (int y = 100; y < 200; ++y)
        if (isColour(image, 70, y, kRed)) lastRow = y;
    QCOMPARE(lastRow - 1, 140); // bottom edge: 100 + 40
    // Rows 0 to 97 only: the top edge starts at row 99.
    QCOMPARE(countColour(image, QRect(0, 0, 960, 98), kRed), 0);
}

void TestDetecteView::classesColouredAndLabelled() {
    const QSize view(400, 300);
    // Frame and view of one size: boxes stay where they are.
    const QImage image = render(
        view,
        {detection(20, 20, 100, 200, 0), detection(200, 20, 100, 200, 1), detection(20, 240, 50, 40, 7)},
        {400, 300});
    // Both points are on a left edge at half the height of the box, away from the label.
    QVERIFY(isColour(image, 20, 120, kRed));
    QVERIFY(isColour(image, 200, 120, kGreen));
    // Unknown classes are skipped.
    QCOMPARE(countColour(image, QRect(10, 235, 70, 60), kRed) +
                 countColour(image, QRect(10, 235, 70, 60), kGreen),
             0);
    // Both labels sit inside their box, just under the top edge, measured with "person".
    const int labelHeight = zkq::getTextBounds(detectionLabelFont(view), "person").height();
    // The area starts 4 pixels right of and 3 below the box's corner at (20, 20), past the edge's
    // own pixels. Its 90 columns end at 113, short of the right edge at 120, so only text can be
    // counted.
    const QRect personLabel(24, 23, 90, labelHeight);
    const QRect cutLabel(204, 23, 90, labelHeight);
    QVERIFY(countColour(image, personLabel, kRed) > 20);
    QVERIFY(countColour(image, cutLabel, kGreen) > 10);
    // "cut" is the shorter text.
    QVERIFY(countColour(image, cutLabel, kGreen) < countColour(image, personLabel, kRed));
    // Nothing red follows from two rows below the label: the text takes a single line.
    QCOMPARE(countColour(image, QRect(24, 23 + labelHeight + 2, 90, 20), kRed), 0);
}

void TestDetecteView::nothingDrawnWithoutFrame() {
    // A frame of 0 x 0 stands for no picture yet. There is no scale to derive from it, so even a
    // valid box must be left out.
    const QImage image = render(QSize(400, 300), {detection(20, 20, 100, 100, 0)}, {0, 0});
    QCOMPARE(countColour(image, QRect(0, 0, 400, 300), kRed), 0);
}

void TestDetecteView::overlayWindow() {
    TCameraView pane;
    // The overlay comes with the pane's constructor and is visible although the pane itself is
    // never shown.
    TDetecteView* overlay = pane.mDetecteView;
    QVERIFY(overlay->isWindow());
    QVERIFY(overlay->isVisible());
    const Qt::WindowFlags flags = overlay->windowFlags();
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    QVERIFY(overlay->testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(pane.acceptDrops());
    QVERIFY(pane.testAttribute(Qt::WA_NativeWindow));
    // No detection thread runs: the overlay stays fully transparent.
    visionSystem.mMainWindowShown = true;
    // With detection switched on for camera 0, an empty overlay cannot be put down to that
    // setting.
    monitorConfig.cameraPara[0].needDetecte = true;
    const QImage shot = overlay->grab().toImage();
    QCOMPARE(countColour(shot, shot.rect(), qRgba(0, 0, 0, 0)), shot.width() * shot.height());
}

void TestDetecteView::overlayDeletedWithPane() {
    auto* pane = new TCameraView();
    // The overlay is a window of its own, so its end is worth checking. QPointer turns null when
    // the object is destroyed, where a plain pointer would dangle.
    QPointer<TDetecteView> overlay(pane->mDetecteView);
    delete pane;
    QVERIFY(overlay.isNull());
}

void TestDetecteView::hubSignalsReachOnlyTheirOverlay() {
    TCameraView panes[2];
    panes[1].setCameraIdx(1);
    const QSize before = panes[0].mDetecteView->size();
    // The checks follow without an event loop in between, so the overlays have to react during the
    // emit itself. A queued connection would fail here.
    emit signalManager.sigResizeEvent(1, 320, 240);
    QCOMPARE(panes[1].mDetecteView->size(), QSize(320, 240));
    QCOMPARE(panes[1].mDetecteView->minimumSize(), QSize(320, 240));
    // The hub also passes the new size on to the vision system, under the same camera index.
    QCOMPARE(visionSystem.mCameraViewSize[1], std::make_pair(320, 240));
    QCOMPARE(panes[0].mDetecteView->size(), before);

    const QPoint oldPos = panes[0].mDetecteView->pos();
    emit signalManager.sigMoveEvent(1, 40, 30);
    QCOMPARE(panes[1].mDetecteView->pos(), QPoint(40, 30));
    QCOMPARE(panes[0].mDetecteView->pos(), oldPos);

    // A camera without a pane: nothing moves.
    emit signalManager.sigMoveEvent(3, 500, 500);
    emit signalManager.sigResizeEvent(3, 10, 10);
    QCOMPARE(panes[1].mDetecteView->pos(), QPoint(40, 30));
    QCOMPARE(panes[1].mDetecteView->size(), QSize(320, 240));

    // A pane's own resize reaches its overlay through the hub.
    panes[0].resize(200, 150);
    // Resizing a hidden widget leaves its resize event pending until it is shown, so the signal
    // comes only after show(), and the comparison retries.
    panes[0].show();
    QTRY_COMPARE(panes[0].mDetecteView->size(), QSize(200, 150));
}

void TestDetecteView::drawDetecteResOnlyForItsPane() {
    QWidget window;
    TCameraView* panes[4];
    for (int i = 0; i < 4; ++i) {
        // From setParent() on, the window owns the pane and deletes it, and the pane takes its
        // overlay along.
        panes[i] = new TCameraView();
        panes[i]->setParent(&window);
        panes[i]->setGeometry(i * 100, 0, 100, 100);
        panes[i]->setCameraIdx(i);
    }
    window.resize(400, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Overlays are visible from the start. Hiding them all first means that one seen afterwards
    // was shown by the signal.
    for (TCameraView* pane : panes)
        pane->mDetecteView->hide();
    QSignalSpy closes(&signalManager, SIGNAL(sigCloseFrmCameraPara(bool)));
    // The list of boxes is empty, yet the overlay of camera 2 must appear: showing it depends on
    // the pane, not on detections.
    emit signalManager.sigDrawDetecteRes(2, TOverlayBoxes());
    for (int i = 0; i < 4; ++i)
        QCOMPARE(panes[i]->mDetecteView->isVisible(), i == 2);
    QCOMPARE(closes.count(), 0);
}

void TestDetecteView::hiddenPaneHidesOverlayAndClosesDialog() {
    QWidget window;
    auto* pane = new TCameraView();
    pane->setParent(&window);
    window.resize(200, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(pane->mDetecteView->isVisible());
    // Hiding the parent hides the pane but not the overlay, which is a separate window. The spy is
    // made afterwards, so it counts only what drawDetecteRes() emits.
    window.hide();
    QSignalSpy closes(&signalManager, SIGNAL(sigCloseFrmCameraPara(bool)));
    pane->drawDetecteRes(0);
    QVERIFY(!pane->mDetecteView->isVisible());
    QCOMPARE(closes.count(), 1);
    QCOMPARE(closes.first().first().toBool(), true);
}

void TestDetecteView::rightClick() {
    TCameraView pane;
    pane.setCameraIdx(1);
    pane.resize(100, 100);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    QSignalSpy clicks(&pane, SIGNAL(rightButton(int)));
    QTest::mouseClick(&pane, Qt::LeftButton);
    QTest::mouseClick(&pane, Qt::MiddleButton);
    QCOMPARE(clicks.count(), 0);
    QTest::mouseClick(&pane, Qt::RightButton);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.first().first().toInt(), 1);
    // The overlay lies over the pane: a right-click on it is one on the pane.
    TDetecteView* overlay = pane.mDetecteView;
    // As a window the overlay is placed in screen coordinates, so the pane's corner has to be
    // mapped first.
    overlay->setGeometry(QRect(pane.mapToGlobal(QPoint(0, 0)), pane.size()));
    QVERIFY(QTest::qWaitForWindowExposed(overlay));
    QTest::mouseClick(overlay, Qt::LeftButton);
    QCOMPARE(clicks.count(), 1);
    // mouseClick() sends straight to the widget it is given. The second count can therefore only
    // come from the overlay handing the click on to its pane.
    QTest::mouseClick(overlay, Qt::RightButton);
    QCOMPARE(clicks.count(), 2);
    QCOMPARE(clicks.last().first().toInt(), 1);
}

void TestDetecteView::drop_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("cameraType");
    // "taken" means the path becomes the camera's clip in the settings; "replayed" means the
    // camera is closed and opened again as well.
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("replayed");
    QTest::addColumn<bool>("onOverlay");
    QTest::newRow("mp4, simulated") << "clip.mp4" << int(CT_SIM) << true << true << false;
    QTest::newRow("dav, simulated") << "record.dav" << int(CT_SIM) << true << true << false;
    QTest::newRow("mp4 on the overlay") << "over.mp4" << int(CT_SIM) << true << true << true;
    // The path is stored for later, but a camera that is not simulated keeps running undisturbed.
    QTest::newRow("mp4, Hik") << "clip.mp4" << int(CT_HIK) << true << false << false;
    QTest::newRow("MP4 upper case") << "clip.MP4" << int(CT_SIM) << false << false << false;
    QTest::newRow("avi") << "clip.avi" << int(CT_SIM) << false << false << false;
    // The whole name is "mp4", so the path ends in those letters without a dot. A check of the
    // last three letters alone would wrongly take it.
    QTest::newRow("no extension") << "mp4" << int(CT_SIM) << false << false << false;
}

void TestDetecteView::drop() {
    QFETCH(QString, name);
    QFETCH(int, cameraType);
    QFETCH(bool, taken);
    QFETCH(bool, replayed);
    QFETCH(bool, onOverlay);
    QVERIFY(mCamera.isValid());
    const std::string before = "/videos/before.mp4";
    monitorConfig.cameraPara[2].SimulateVidio = before;
    // Saved first, so that after a refused drop both the settings in memory and the file must
    // still hold this path.
    monitorConfig.save();
    // Only the type is changed and nothing is reloaded. The recording plug-in stays in place, so
    // an unwanted replay in the Hik row would still be noticed.
    cameraPlugin.activeType = cameraType;

    TCameraView pane;
    pane.setCameraIdx(2);
    pane.resize(100, 100);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    // Throws away what was recorded up to here, so that the list taken below holds only the
    // effects of the drop.
    mCamera.takeCalls();

    // No such file is created; the drop is judged by its name alone.
    const QString path = QDir::tempPath() + "/drops/" + name;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    if (onOverlay) {
        pane.mDetecteView->resize(100, 100);
        QVERIFY(QTest::qWaitForWindowExposed(pane.mDetecteView));
    }
    // The cast gives both branches the type QWidget&; the two view classes would not convert to
    // one another.
    dropOn(onOverlay ? static_cast<QWidget&>(*pane.mDetecteView) : pane, data);

    const std::string expected = taken ? zkq::qstr2str(path) : before;
    QCOMPARE(QString::fromStdString(monitorConfig.cameraPara[2].SimulateVidio),
             QString::fromStdString(expected));
    QJsonObject saved;
    QVERIFY(zkq::JsonObjectFromFile(zkq::str2qstr(monitorConfig.configPath), saved));
    // The file numbers cameras from 1 and the code from 0, so index 2 is "camera3" here, while the
    // published parameter below keeps the 2.
    QCOMPARE(saved.value("camera3").toObject().value("SimulateVidio").toString(), zkq::str2qstr(expected));
    std::string published;
    // Not checked for a refused drop, since an earlier row may have left a published value.
    if (taken) {
        QVERIFY(zkv::APPgetParamString("SimulateVidio2", published));
        QCOMPARE(published, expected);
    }
    // The order matters: the camera is closed before it is reopened, on the pane's own window.
    // Nothing waits here, so both calls have to be made while the drop is handled.
    const QStringList calls = mCamera.takeCalls();
    if (replayed)
        QCOMPARE(calls, QStringList({"ClosePlay 2", QString("RealPlay 2 %1").arg(pane.winId())}));
    else
        QVERIFY(calls.isEmpty());
    // A replay leaves camera 2 marked as playing in the plug-in; this resets it for the next row.
    mCamera.setPlaying(2, false);
}

void TestDetecteView::dropWithoutUrls() {
    monitorConfig.cameraPara[0].SimulateVidio = "/videos/kept.mp4";
    cameraPlugin.activeType = CT_SIM;
    TCameraView pane;
    pane.resize(100, 100);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    QMimeData data;
    // The text looks like a path that would be taken, but it is not a URL and must be ignored.
    data.setText("/videos/other.mp4");
    dropOn(pane, data);
    QCOMPARE(monitorConfig.cameraPara[0].SimulateVidio, std::string("/videos/kept.mp4"));
    // This test does not empty the record first, so a call left over from an earlier test, or made
    // by showing the pane, would fail here too.
    QVERIFY(mCamera.takeCalls().isEmpty());
}

// A zone over the left half of a 200 x 100 frame drawn on a 400 x 200 view: its outline in
// yellow, the person standing in it in red, the one right of it in the muted colour.
void TestDetecteView::zonesOutlinedAndOutsidePersonsMuted() {
    const QSize view(400, 200);
    // Corners are fractions of the picture, so the zone spans x 20 to 200 and y 10 to 190 on the
    // view.
    const TZoneList zones{{{0.05, 0.05}, {0.5, 0.05}, {0.5, 0.95}, {0.05, 0.95}}};
    // On the view the boxes become (40, 40, 40, 80) and (280, 40, 40, 80). One is wholly inside
    // the zone and one wholly outside, so the result does not hang on which point of a person is
    // tested.
    const std::vector<TDetectRes> results{detection(20, 20, 20, 40, 0), detection(140, 20, 20, 40, 0)};
    QImage image(view, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintZones(painter, view, zones);
    paintDetections(painter, view, results, {200, 100}, zones);
    painter.end();
    const QRgb yellow = zoneColour().rgba();
    const QRgb grey = uncountedPersonColour().rgba();
    QVERIFY(countColour(image, QRect(0, 0, 220, 20), yellow) > 50); // upper edge of the zone
    QVERIFY(countColour(image, QRect(38, 38, 46, 86), kRed) > 100); // the person inside
    // The area is the box with a small margin for its edge, and no side of the zone crosses it.
    QCOMPARE(countColour(image, QRect(38, 38, 46, 86), grey), 0);
    QVERIFY(countColour(image, QRect(278, 38, 46, 86), grey) > 100); // the person outside
    QCOMPARE(countColour(image, QRect(278, 38, 46, 86), kRed), 0);
    // Without zones every person counts.
    const QImage plain = render(view, results, {200, 100});
    QVERIFY(countColour(plain, QRect(278, 38, 46, 86), kRed) > 100);
}

// An area being drawn on a 400 x 200 view: its corners joined in order (the area is not closed
// yet), and the hint, white on a dark box in the lower left corner.
void TestDetecteView::zoneDraftDrawnWithHint() {
    const QSize view(400, 200);
    TZoneDraft draft;
    // On the view the corners are (40, 20), (200, 20) and (200, 100).
    draft.drawing = {{0.1, 0.1}, {0.5, 0.1}, {0.5, 0.5}};
    draft.hint = "Esc: cancel";
    QImage image(view, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintZoneDraft(painter, view, draft);
    painter.end();
    const QRgb yellow = zoneColour().rgba();
    QVERIFY(countColour(image, QRect(60, 17, 120, 6), yellow) > 200); // first side
    QVERIFY(countColour(image, QRect(197, 30, 6, 60), yellow) > 100); // second side
    // A closing side would run from (200, 100) back to (40, 20), straight through this area, for
    // instance at (100, 50).
    QCOMPARE(countColour(image, QRect(60, 30, 120, 60), yellow), 0);  // not closed
    // The mark fills all 7 x 7 pixels centred on the first corner, (40, 20).
    QVERIFY(countColour(image, QRect(37, 17, 7, 7), yellow) == 49);   // corner mark
    const QRect hintArea(0, 140, 200, 60);
    QVERIFY(countColour(image, hintArea, qRgb(20, 20, 20)) > 300);
    int light = 0; // the text, smoothed at its edges
    // An exact match with white would miss most smoothed pixels, so any opaque pixel brighter than
    // 200 counts as text.
    for (int y = hintArea.top(); y <= hintArea.bottom(); ++y)
        for (int x = hintArea.left(); x <= hintArea.right(); ++x)
            light += qGray(image.pixel(x, y)) > 200 && qAlpha(image.pixel(x, y)) == 255;
    QVERIFY(light > 20);
    QCOMPARE(countColour(image, QRect(0, 0, 400, 140), qRgb(20, 20, 20)), 0);
}

// The recording plug-in is installed before the test object exists, so the loadDll() in
// initTestCase() finds that one.
ZKV_UI_TEST_MAIN(TestDetecteView)
#include "tst_DetecteView.moc"

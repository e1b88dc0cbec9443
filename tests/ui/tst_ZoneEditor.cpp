// Drawing danger zones on a playing camera's pane, driven by real mouse and key events through
// the X server (xdotool), on a desktop with a window manager, with and without a compositing
// manager: what OK writes to the settings file, what Esc and Cancel leave alone, and what the
// pane shows meanwhile, taken from the screen.
#include "UiTestSupport.h"

#include "ZKVMonitor.h"
#include "ui/TCameraView.h"
#include "ui/TCompositor.h"
#include "ui/TDetecteView.h"
#include "ui/TFormCameraPara.h"
#include "ui/TFormMain.h"
#include "ui/TSettingsPage.h"
#include "vision/TVisionSystem.h"

#include <TestSupport.h>

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>

#include <memory>

namespace {

using zkvuitest::clickAt;
using zkvuitest::clickButton;
using zkvuitest::xdotool;

// The part of the X screen a widget covers.
QImage grabScreen(const QWidget* widget) {
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Share of the points along the middle of segment a-b (in shot pixels) with a pixel of the
// zone colour close by: about 1 for a drawn line, dashed or not; about 0 where none is drawn.
double zoneLineShare(const QImage& shot, QPoint a, QPoint b) {
    const QRgb yellow = zoneColour().rgb();
    const int samples = 40;
    int hits = 0;
    for (int i = 0; i < samples; ++i) {
        const double t = 0.15 + 0.7 * i / (samples - 1);
        const QPoint p(a.x() + int((b.x() - a.x()) * t), a.y() + int((b.y() - a.y()) * t));
        bool hit = false;
        for (int dy = -3; dy <= 3 && !hit; ++dy)
            for (int dx = -3; dx <= 3 && !hit; ++dx)
                hit = shot.valid(p.x() + dx, p.y() + dy) && shot.pixel(p.x() + dx, p.y() + dy) == yellow;
        hits += hit;
    }
    return double(hits) / samples;
}

// Generous: the whole suite may keep both cores busy meanwhile.
const int kWaitMs = 10000;

QJsonValue savedZones() {
    QJsonObject root;
    zkq::JsonObjectFromFile(zkq::str2qstr(monitorConfig.configPath), root);
    return root.value("camera1").toObject().value("zones");
}

} // namespace

class TestZoneEditor : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup() {
        if (dialog()) dialog()->close();
    }
    void drawSaveAndLoadBack();
    void escapeAndCancelKeepStoredZones();
    void clearZonesStoresNone();
    void noPictureNoDrawing();

private:
    TCameraView* pane() const { return mWindow->formMain()->mCameraViews[0]; }
    TFormCameraPara* dialog() const { return mWindow->formMain()->mFrmCameraPara; }
    // A point of the pane given in fractions of its size, in its own pixels and on the screen.
    QPoint local(double x, double y) const {
        return QPoint(int(x * pane()->width()), int(y * pane()->height()));
    }
    QPoint global(double x, double y) const { return pane()->mapToGlobal(local(x, y)); }
    // The polygon as the pane's pixels turn it into fractions.
    TZonePolygon expected(const QList<QPointF>& points) const;
    void storeZones(const TZoneList& zones);
    // Each step waits, within a bound, until the program took it.
    bool openDialog();
    bool dialogReady();
    bool startDrawing();
    bool clickPoints(const QList<QPointF>& points);
    // Keys reach the focused window; the program asks for the focus when drawing starts.
    bool pressKey(const QString& key) {
        return QTest::qWaitFor([&] { return mWindow->isActiveWindow(); }, kWaitMs) && xdotool({"key", key});
    }
    bool lineShown(QPointF a, QPointF b) const {
        return lineShare(a, b, [](double share) { return share > 0.6; });
    }
    bool lineGone(QPointF a, QPointF b) const {
        return lineShare(a, b, [](double share) { return share < 0.1; });
    }
    template <class Test> bool lineShare(QPointF a, QPointF b, Test test) const {
        return QTest::qWaitFor(
            [&] { return test(zoneLineShare(grabScreen(pane()), local(a.x(), a.y()), local(b.x(), b.y()))); },
            kWaitMs);
    }

    zkvuitest::PeopleDesktop mDesktop;
    std::unique_ptr<ZKVMonitor>& mWindow = mDesktop.window;
};

void TestZoneEditor::initTestCase() {
    mDesktop.start();
    if (QTest::currentTestFailed()) return;
    QTRY_VERIFY_WITH_TIMEOUT(pane()->mDetecteView->isVisible(), 10000);
}

void TestZoneEditor::cleanupTestCase() {
    QTRY_VERIFY(!visionSystem.isRunning());
    mWindow.reset();
    mDesktop.windowManager.reset();
}

TZonePolygon TestZoneEditor::expected(const QList<QPointF>& points) const {
    TZonePolygon polygon;
    for (const QPointF& p : points) {
        const QPoint at = local(p.x(), p.y());
        polygon.emplace_back(double(at.x()) / pane()->width(), double(at.y()) / pane()->height());
    }
    return polygon;
}

void TestZoneEditor::storeZones(const TZoneList& zones) {
    monitorConfig.cameraPara[0].setZones(zones);
    monitorConfig.save();
}

// Right-click on the pane, as a user opens the camera's settings, then a click on the page
// with the zone buttons.
bool TestZoneEditor::openDialog() {
    if (!clickAt(global(0.5, 0.5), 3) || !dialogReady()) return false;
    QTabWidget* pages = dialog()->mUi.tabPages;
    const int camera = pages->indexOf(dialog()->mUi.pageCamera);
    return clickAt(pages->tabBar()->mapToGlobal(pages->tabBar()->tabRect(camera).center())) &&
           QTest::qWaitFor([&] { return pages->currentIndex() == camera; }, kWaitMs);
}

// Shown, placed and focused by the window manager: only then do clicks find its buttons.
bool TestZoneEditor::dialogReady() {
    return QTest::qWaitFor([&] { return dialog() && dialog()->isVisible() && dialog()->isActiveWindow(); },
                           kWaitMs) &&
           QTest::qWaitForWindowExposed(dialog());
}

// The dialog makes way for the pane.
bool TestZoneEditor::startDrawing() {
    return clickButton(dialog()->mUi.btnEditZones) &&
           QTest::qWaitFor([&] { return dialog()->mZoneEditor.isEditing() && !dialog()->isVisible(); },
                           kWaitMs);
}

bool TestZoneEditor::clickPoints(const QList<QPointF>& points) {
    const TZoneEditor& editor = dialog()->mZoneEditor;
    for (const QPointF& p : points) {
        const size_t before = editor.drawing().size();
        if (!clickAt(global(p.x(), p.y()))) return false;
        if (!QTest::qWaitFor([&] { return editor.drawing().size() == before + 1; }, kWaitMs)) return false;
    }
    return true;
}

// Two areas, one closed with Enter after taking back a stray point, one with a double-click;
// the area in progress shows on the screen; the stored zones are untouched until OK.
void TestZoneEditor::drawSaveAndLoadBack() {
    storeZones({});
    const auto stored = monitorConfig.cameraPara[0].zones();
    QVERIFY(openDialog());
    QVERIFY(startDrawing());
    TZoneEditor& editor = dialog()->mZoneEditor;
    const QList<QPointF> square{{0.2, 0.2}, {0.6, 0.2}, {0.6, 0.6}, {0.2, 0.6}};
    const QList<QPointF> triangle{{0.7, 0.3}, {0.9, 0.3}, {0.8, 0.7}};

    QVERIFY(clickPoints({square[0], square[1]}));
    QVERIFY(lineShown(square[0], square[1]));
    QVERIFY(pressKey("Return")); // two corners make no area; the click after it shows it was taken
    QVERIFY(clickPoints({{0.9, 0.9}}));
    QVERIFY(editor.pending()->empty());
    QVERIFY(pressKey("BackSpace"));
    QTRY_COMPARE_WITH_TIMEOUT(editor.drawing().size(), size_t(2), kWaitMs);
    QCOMPARE(editor.drawing().back(), expected({square[1]}).front());
    // Corners that make edges cross close no area, until they are taken back.
    QVERIFY(clickPoints({square[3], {0.9, 0.6}}));
    QVERIFY(pressKey("Return"));
    QVERIFY(pressKey("BackSpace"));
    QVERIFY(pressKey("BackSpace"));
    QTRY_COMPARE_WITH_TIMEOUT(editor.drawing().size(), size_t(2), kWaitMs);
    QVERIFY(editor.pending()->empty());
    QVERIFY(clickPoints({square[2], square[3]}));
    QVERIFY(pressKey("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(editor.pending()->size(), size_t(1), kWaitMs);
    QVERIFY(editor.drawing().empty());

    QVERIFY(clickPoints({triangle[0], triangle[1]}));
    QVERIFY(clickAt(global(triangle[2].x(), triangle[2].y()), 1, 2));
    QTRY_COMPARE_WITH_TIMEOUT(editor.pending()->size(), size_t(2), kWaitMs);
    QCOMPARE(editor.pending()->back().size(), size_t(3));
    QVERIFY(lineShown(triangle[0], triangle[1]));
    // Detection still works with what is stored.
    QCOMPARE(monitorConfig.cameraPara[0].zones(), stored);

    QVERIFY(pressKey("Return")); // nothing drawn: back to the dialog
    QVERIFY(dialogReady());
    QVERIFY(!editor.isEditing());
    QVERIFY(dialog()->mUi.lblZones->text().contains("2"));
    QVERIFY(clickButton(dialog()->mUi.btnOK));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog()->isVisible(), kWaitMs);

    std::string problem;
    const TZoneList loaded = zonesFromJson(savedZones(), problem);
    QVERIFY2(problem.empty(), problem.c_str());
    const TZoneList wanted{expected(square), expected(triangle)};
    QCOMPARE(loaded.size(), wanted.size());
    for (size_t z = 0; z < wanted.size(); ++z) {
        QCOMPARE(loaded[z].size(), wanted[z].size());
        for (size_t i = 0; i < wanted[z].size(); ++i)
            QVERIFY(cv::norm(loaded[z][i] - wanted[z][i]) < 0.001);
    }
    QCOMPARE(monitorConfig.cameraPara[0].zones()->size(), size_t(2));
}

// With a compositing manager the overlay covers the whole pane, so every click lands on it.
// Esc drops the areas of its session; a right-click ends drawing with the area kept; Cancel
// drops what was drawn, and the pane shows the stored zone again.
void TestZoneEditor::escapeAndCancelKeepStoredZones() {
    zkvuitest::DesktopProcess compositor("xcompmgr");
    QVERIFY(compositor.started());
    QTRY_VERIFY_WITH_TIMEOUT(isCompositingActive(), 10000);
    storeZones({{{0.1, 0.1}, {0.4, 0.1}, {0.4, 0.4}}});
    const QJsonValue savedBefore = savedZones();
    const auto stored = monitorConfig.cameraPara[0].zones();
    const QList<QPointF> area{{0.5, 0.5}, {0.9, 0.5}, {0.9, 0.9}};

    QVERIFY(openDialog());
    QVERIFY(startDrawing());
    TZoneEditor& editor = dialog()->mZoneEditor;
    QVERIFY(clickPoints(area));
    QVERIFY(pressKey("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(editor.pending()->size(), size_t(2), kWaitMs);
    QVERIFY(clickPoints({{0.6, 0.2}}));
    QVERIFY(pressKey("Escape"));
    QVERIFY(dialogReady());
    QVERIFY(!editor.isEditing());
    QCOMPARE(editor.pending(), stored);
    QVERIFY(!editor.changed());

    QVERIFY(startDrawing());
    QVERIFY(clickPoints(area));
    QVERIFY(clickAt(global(0.5, 0.2), 3)); // keeps the area and ends the drawing
    QVERIFY(dialogReady());
    QVERIFY(!editor.isEditing());
    QCOMPARE(editor.pending()->size(), size_t(2));
    QVERIFY(clickButton(dialog()->mUi.btnCancel));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog()->isVisible(), kWaitMs);
    QCOMPARE(savedZones(), savedBefore);
    QCOMPARE(monitorConfig.cameraPara[0].zones(), stored);
    compositor.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!isCompositingActive(), 10000);
    QVERIFY(lineGone(area[0], area[1]));
    QVERIFY(lineShown({0.1, 0.1}, {0.4, 0.1}));
}

// The pane drops the zone as soon as it is cleared; OK then stores none.
void TestZoneEditor::clearZonesStoresNone() {
    storeZones({{{0.1, 0.1}, {0.4, 0.1}, {0.4, 0.4}}});
    QVERIFY(openDialog());
    QVERIFY(lineShown({0.1, 0.1}, {0.4, 0.1}));
    QVERIFY(clickButton(dialog()->mUi.btnClearZones));
    QVERIFY(lineGone({0.1, 0.1}, {0.4, 0.1}));
    QCOMPARE(monitorConfig.cameraPara[0].zones()->size(), size_t(1));
    QVERIFY(clickButton(dialog()->mUi.btnOK));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog()->isVisible(), kWaitMs);
    QVERIFY(savedZones().isUndefined());
    QVERIFY(monitorConfig.cameraPara[0].zones()->empty());
}

// A camera without a pane has no picture to draw on: the dialog stays and says so.
void TestZoneEditor::noPictureNoDrawing() {
    mWindow->formMain()->showCamerConfig(1);
    QVERIFY(QTest::qWaitForWindowExposed(dialog()));
    zkvtest::LogCapture log;
    QTest::mouseClick(dialog()->mUi.btnEditZones, Qt::LeftButton);
    QVERIFY(dialog()->isVisible());
    QVERIFY(!dialog()->mZoneEditor.isEditing());
    QCOMPARE(dialog()->mUi.lblZones->text(), zkq::str2qstr("相机没有画面，无法编辑区域"));
    QVERIFY(log.contains(1, "camera2: no picture to draw zones on"));
    dialog()->close();
}

ZKV_UI_REAL_CAMERA_TEST_MAIN(TestZoneEditor)
#include "tst_ZoneEditor.moc"

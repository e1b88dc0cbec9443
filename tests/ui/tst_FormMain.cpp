// The camera grid: panes per camera count, growing and shrinking, the 200 ms poll, the
// parameter dialog on right-click and closing live play at the end.
#include "UiTestSupport.h"

#include "ui/TCameraView.h"
#include "ui/TDetecteView.h"
#include "ui/TFormCameraPara.h"
#include "ui/TFormMain.h"
#include "ui/TSignalManager.h"
#include "vision/TVisionSystem.h"

#include <TLogServer.h>

#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QGroupBox>
#include <QPointer>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <memory>

using zkvuitest::waitForCalls;

namespace {

using Cells = QList<QPoint>; // (row, column) per pane

// Walks the panes in camera order and stops at the first null slot, so a gap in mCameraViews would
// hide every pane behind it from the comparison. A pane that exists but is not in the grid is
// reported as (-1, -1), which matches no expected cell.
Cells cellsOf(TFormMain& form) {
    Cells cells;
    for (int i = 0; i < MAX_CAMERA_CNT; ++i) {
        if (!form.mCameraViews[i]) break;
        const int at = form.mUi.layOutCamerView->indexOf(form.mCameraViews[i]);
        int row = -1, column = -1, rows = 0, columns = 0;
        if (at >= 0) form.mUi.layOutCamerView->getItemPosition(at, &row, &column, &rows, &columns);
        cells << QPoint(row, column);
    }
    return cells;
}

// Sets the camera count the way the main window does before it resizes the grid.
void setCameraCount(int count) {
    monitorConfig.cameraCnt = count;
    // The active count comes from the configuration and can differ from the configured one: the
    // layouts test sets 9 and expects 4.
    cameraPlugin.activeCount = monitorConfig.activeCameraCount();
}

// Builds the log entry expected when a camera starts. It carries the pane's native window id, so a
// match shows both which camera was started and that it plays into this very pane.
QString realPlayCall(int index, TCameraView* pane) {
    return QString("RealPlay %1 %2").arg(index).arg(pane->winId());
}

// True once the grid's poll has run twice more and the control thread is idle: whatever
// those polls asked of the plug-in has been asked by then.
bool twoPollsDone(TFormMain& form) {
    // The spy counts only ticks from here on. At a 200 ms interval the two take about 400 ms, and
    // qWaitFor keeps the event loop turning so that the timer can fire at all.
    QSignalSpy ticks(&form.mTimer, &QTimer::timeout);
    return QTest::qWaitFor([&] { return ticks.count() >= 2 && !visionSystem.isRunning(); }, 10000);
}

// Pixel counts of one screen grab. Greys from 30 to 180 count as neither dark nor light, so dark
// and light need not add up to all.
struct TPaneLook {
    int dark = 0;
    int light = 0;
    int all = 0;
    // For a grab of 100 x 100 pixels, all is 10000, so more than 8000 must be dark and more than
    // 50 light. An empty grab gives false.
    bool offlineNotice() const { return all > 0 && dark > all * 8 / 10 && light > 50; }
};

// The pane as the screen shows it.
TPaneLook lookAtPane(const TCameraView& pane) {
    // The grab takes the whole screen as its source, so the pane's corner must be in global
    // coordinates. Unlike rendering the widget itself, this also catches other windows lying over
    // the pane.
    const QPoint at = pane.mapToGlobal(QPoint(0, 0));
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, at.x(), at.y(), pane.width(), pane.height())
                            .toImage();
    TPaneLook look;
    look.all = shot.width() * shot.height();
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const int grey = qGray(shot.pixel(x, y));
            look.dark += grey < 30;
            look.light += grey > 180;
        }
    return look;
}

} // namespace

// Qt Test runs the private slots in declaration order, with init() and cleanup() around each test
// and each data row. The tests share the global configuration, plug-in, vision system and log view
// as well as one fake camera, so whatever a test changes there is still set for the next one
// unless it is put back.
class TestFormMain : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void widgetTree();
    void layouts_data();
    void layouts();
    void growRestartsOnlyNewCameras();
    void growRetriesWhileControlThreadBusy();
    void shrinkDeletesPanesFromTheEnd();
    void unchangedCountDoesNothing();
    void pollFollowsPlayingCameras();
    void awayCameraPaneSaysOffline();
    void pollHidesOverlaysOfHiddenPanes();
    void pollAppliesShowLog();
    void rightClickOpensOneDialog();
    void destructionClosesPlay();

private:
    // Returns a shown form owned by the caller, or null if its window was not exposed in time;
    // callers check for null before using it.
    std::unique_ptr<TFormMain> showForm(int count);
    zkvuitest::FakeCamera mCamera;
};

void TestFormMain::initTestCase() {
    QVERIFY(mCamera.isValid());
    QVERIFY(cameraPlugin.loadDll());
    monitorConfig.isShowLog = true;
}

void TestFormMain::init() {
    // Between tests the control thread finishes whatever the last poll asked.
    QTRY_VERIFY(visionSystem.mCommand == VC_IDLE && !visionSystem.isRunning());
    // Every possible slot is reset, not just the active ones, because the previous test may have
    // used more cameras than the next.
    for (int i = 0; i < MAX_CAMERA_CNT; ++i)
        mCamera.setPlaying(i, false);
    mCamera.takeCalls();
}

// Runs after the test's own form is gone, also when a check ended the test early, and lets the
// control thread finish before anything else touches the shared state.
void TestFormMain::cleanup() {
    QTRY_VERIFY(!visionSystem.isRunning());
}

std::unique_ptr<TFormMain> TestFormMain::showForm(int count) {
    // The count must be set before the form is built, because the constructor already creates the
    // panes from it.
    setCameraCount(count);
    auto form = std::make_unique<TFormMain>();
    form->resize(800, 600);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) return nullptr;
    return form;
}

// The form is built but never shown or resized, so the size compared here is the one its own setup
// gives it.
void TestFormMain::widgetTree() {
    setCameraCount(1);
    TFormMain form;
    QCOMPARE(form.objectName(), QString("frmMain"));
    QCOMPARE(form.windowTitle(), QString("frm"));
    QCOMPARE(form.size(), QSize(946, 641));
    QCOMPARE(form.layout()->objectName(), QString("horizontalLayout"));
    QCOMPARE(form.layout()->spacing(), 0);
    QCOMPARE(form.layout()->itemAt(0)->widget()->objectName(), QString("widget"));
    QCOMPARE(form.layout()->itemAt(1)->widget(), form.mUi.gbControl);
    QCOMPARE(form.mUi.gbControl->objectName(), QString("gbControl"));
    QVERIFY(form.mUi.gbControl->isHidden());
    QCOMPARE(form.mUi.gbControl->maximumWidth(), 200);
    QCOMPARE(form.mUi.layoutMain->objectName(), QString("layoutMain"));
    QCOMPARE(form.mUi.layoutMain->itemAt(0)->widget()->objectName(), QString("wdgView"));
    QCOMPARE(form.mUi.layoutMain->itemAt(1)->widget(), logServer.logView());
    QCOMPARE(logServer.logView()->height(), 80);
    QCOMPARE(logServer.logView()->minimumHeight(), 80);
    QCOMPARE(form.mUi.gridLayout_2->objectName(), QString("gridLayout_2"));
    QCOMPARE(form.mUi.layOutCamerView->objectName(), QString("layOutCamerView"));
    // The 1000 ms limits in the poll tests rest on this interval: they leave room for about five
    // polls.
    QCOMPARE(form.mTimer.interval(), 200);
    QVERIFY(form.mTimer.isActive());
    QCOMPARE(cameraPlugin.activeType, monitorConfig.cameraType);
}

// In these rows pane i sits at row i / 2, column i % 2; pane 2, for instance, lands at (1, 0),
// also when there is no fourth pane beside it.
void TestFormMain::layouts_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<Cells>("cells");
    QTest::newRow("one camera") << 1 << Cells{{0, 0}};
    QTest::newRow("two cameras") << 2 << Cells{{0, 0}, {0, 1}};
    QTest::newRow("three cameras, hand-edited") << 3 << Cells{{0, 0}, {0, 1}, {1, 0}};
    QTest::newRow("four cameras") << 4 << Cells{{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    QTest::newRow("count above four") << 9 << Cells{{0, 0}, {0, 1}, {1, 0}, {1, 1}};
}

void TestFormMain::layouts() {
    QFETCH(int, count);
    QFETCH(Cells, cells);
    auto form = showForm(count);
    QVERIFY(form);
    QCOMPARE(cameraPlugin.activeCount, cells.size());
    QCOMPARE(form->mUi.layOutCamerView->count(), cells.size());
    QCOMPARE(cellsOf(*form), cells);
    const QRect grid = form->mUi.wdgView->rect();
    for (int i = 0; i < cells.size(); ++i) {
        TCameraView* pane = form->mCameraViews[i];
        QCOMPARE(pane->mCameraIdx, i);
        QCOMPARE(pane->mDetecteView->mCameraIdx, i);
        // The vision system keeps its own window handle per camera, which must be that of the pane
        // with the same index.
        QCOMPARE(visionSystem.windowHandle(i), std::intptr_t(pane->winId()));
        QVERIFY(pane->isVisible());
    }
    if (count == 1) // one pane takes the whole grid but for the layout's margins
        QVERIFY(form->mCameraViews[0]->width() > grid.width() - 30 &&
                form->mCameraViews[0]->height() > grid.height() - 30);
    if (count == 2) QCOMPARE(form->mCameraViews[0]->y(), form->mCameraViews[1]->y());
}

// Starts with one pane and grows to four; cameras 1 to 3 must be started while camera 0 is left
// alone.
void TestFormMain::growRestartsOnlyNewCameras() {
    auto form = showForm(1);
    QVERIFY(form);
    setCameraCount(4);
    form->updateCameraView(4);
    QCOMPARE(cellsOf(*form), (Cells{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
    // The expected entries can only be built after the grow, since the panes whose window ids they
    // contain do not exist before it.
    QStringList wanted;
    for (int i = 1; i < 4; ++i)
        wanted << realPlayCall(i, form->mCameraViews[i]);
    const QStringList calls = waitForCalls(mCamera, wanted);
    for (const QString& w : wanted)
        QVERIFY2(calls.contains(w), qPrintable(calls.join(", ")));
    QVERIFY(calls.filter("RealPlay 0").isEmpty());
    QCOMPARE(visionSystem.windowHandle(3), std::intptr_t(form->mCameraViews[3]->winId()));
}

// A grow that meets the control thread busy is asked again by the next polls.
void TestFormMain::growRetriesWhileControlThreadBusy() {
    auto form = showForm(2);
    QVERIFY(form);
    // Only the command is set, no thread is started. The form therefore sees a busy vision system,
    // while twoPollsDone, which looks at isRunning(), can still finish.
    visionSystem.mCommand = VC_STOP_SURPLUS; // as if a command were still running
    setCameraCount(4);
    form->updateCameraView(4);
    QVERIFY(twoPollsDone(*form));
    QVERIFY(mCamera.takeCalls().isEmpty());
    // updateCameraView is not called again from here on, so the start calls can only come from the
    // poll.
    visionSystem.mCommand = VC_IDLE;
    const QStringList wanted{realPlayCall(2, form->mCameraViews[2]), realPlayCall(3, form->mCameraViews[3])};
    const QStringList calls = waitForCalls(mCamera, wanted);
    for (const QString& w : wanted)
        QVERIFY2(calls.contains(w), qPrintable(calls.join(", ")));
}

void TestFormMain::shrinkDeletesPanesFromTheEnd() {
    auto form = showForm(4);
    QVERIFY(form);
    // Camera 0 is marked as playing like the rest, so the later check that it is not closed covers
    // a playing camera.
    for (int i = 0; i < 4; ++i)
        mCamera.setPlaying(i, true);
    QList<int> deleted;
    // Locals die in reverse order, so the form, and pane 0 with it, goes after both watcher and
    // deleted. Without the watcher as context, that last destroyed signal would write into a dead
    // list.
    QObject watcher; // ends the connections before deleted goes
    QList<QPointer<TDetecteView>> overlays;
    for (int i = 0; i < 4; ++i) {
        connect(form->mCameraViews[i], &QObject::destroyed, &watcher, [&deleted, i] { deleted << i; });
        overlays << form->mCameraViews[i]->mDetecteView;
    }
    QTRY_VERIFY(!visionSystem.isRunning());
    setCameraCount(1);
    form->updateCameraView(1);
    // No event loop runs between the shrink and this check, so the panes must be deleted within
    // updateCameraView itself, highest index first.
    QCOMPARE(deleted, (QList<int>{3, 2, 1}));
    QCOMPARE(form->mUi.layOutCamerView->count(), 1);
    for (int i = 1; i < 4; ++i) {
        QVERIFY(!form->mCameraViews[i]);
        QVERIFY(overlays[i].isNull());
    }
    QVERIFY(!overlays[0].isNull());
    // The control thread closes the cameras that lost their pane, and only those.
    const QStringList calls = waitForCalls(mCamera, {"ClosePlay 1", "ClosePlay 2", "ClosePlay 3"});
    QVERIFY2(calls.contains("ClosePlay 3") && calls.contains("ClosePlay 1"), qPrintable(calls.join(", ")));
    QVERIFY(!calls.contains("ClosePlay 0"));
    // Growing again places the panes as before, the remaining pane keeps its cell.
    setCameraCount(2);
    form->updateCameraView(2);
    QCOMPARE(cellsOf(*form), (Cells{{0, 0}, {0, 1}}));
}

void TestFormMain::unchangedCountDoesNothing() {
    auto form = showForm(2);
    QVERIFY(form);
    TCameraView* first = form->mCameraViews[0];
    form->updateCameraView(2);
    // The same pointer shows that the pane was kept and not rebuilt in the same cell.
    QCOMPARE(form->mCameraViews[0], first);
    QVERIFY(twoPollsDone(*form));
    QVERIFY(mCamera.takeCalls().filter("RealPlay").isEmpty());
}

// What the screen shows over a pane whose camera gives no pictures: a dark pane with a
// light line of text, not a dead last picture; gone once the camera plays.
void TestFormMain::awayCameraPaneSaysOffline() {
    auto form = showForm(1);
    QVERIFY(form);
    TCameraView* pane = form->mCameraViews[0];
    QTRY_VERIFY_WITH_TIMEOUT(pane->isOffline(), 1000);
    // The notice reaches the screen with the pane's next paint.
    TPaneLook look;
    // Each try stores its counts in look, so that the failure text can tell how far the pane was
    // from showing the notice.
    QVERIFY2(QTest::qWaitFor([&] { return (look = lookAtPane(*pane)).offlineNotice(); }, 5000),
             qPrintable(QString("%1 of %2 dark, %3 light").arg(look.dark).arg(look.all).arg(look.light)));

    mCamera.setPlaying(0, true);
    QTRY_VERIFY_WITH_TIMEOUT(!pane->isOffline(), 1000);
}

void TestFormMain::pollFollowsPlayingCameras() {
    auto form = showForm(2);
    QVERIFY(form);
    TCameraView* pane = form->mCameraViews[1];
    TDetecteView* overlay = pane->mDetecteView;
    QVERIFY(pane->updatesEnabled());
    // No video under it: no window lies over the pane.
    QTRY_VERIFY_WITH_TIMEOUT(!overlay->isVisible(), 1000);
    // Moves the overlay away from its pane, so that the position match below can only come from
    // the poll putting it back.
    overlay->move(0, 0);
    mCamera.setPlaying(1, true);
    // Qt does not paint a widget whose updates are disabled, so the pane leaves its area to the
    // video while the camera plays. Pane 0, whose camera stays idle, must remain unaffected.
    QTRY_VERIFY_WITH_TIMEOUT(!pane->updatesEnabled(), 1000);
    QVERIFY(form->mCameraViews[0]->updatesEnabled());
    const QRect paneOnScreen(pane->mapToGlobal(QPoint(0, 0)), pane->size());
    QTRY_COMPARE_WITH_TIMEOUT(QRect(overlay->mapToGlobal(QPoint(0, 0)), overlay->size()), paneOnScreen, 1000);
    QTRY_VERIFY_WITH_TIMEOUT(overlay->isVisible(), 1000);
    QVERIFY(!form->mCameraViews[0]->mDetecteView->isVisible());
    mCamera.setPlaying(1, false);
    QTRY_VERIFY_WITH_TIMEOUT(pane->updatesEnabled(), 1000);
    QTRY_VERIFY_WITH_TIMEOUT(!overlay->isVisible(), 1000);
}

void TestFormMain::pollHidesOverlaysOfHiddenPanes() {
    auto form = showForm(1);
    QVERIFY(form);
    mCamera.setPlaying(0, true);
    TDetecteView* overlay = form->mCameraViews[0]->mDetecteView;
    QTRY_VERIFY_WITH_TIMEOUT(overlay->isVisible(), 1000);
    // The spy is set up once the overlay is visible and before the form is hidden, so earlier
    // signals do not count. The poll may repeat the signal while the form stays hidden, hence at
    // least one.
    QSignalSpy closes(&signalManager, SIGNAL(sigCloseFrmCameraPara(bool)));
    form->hide();
    QTRY_VERIFY_WITH_TIMEOUT(!overlay->isVisible(), 1000);
    QVERIFY(closes.count() >= 1);
    QCOMPARE(closes.first().first().toBool(), true);
}

void TestFormMain::pollAppliesShowLog() {
    auto form = showForm(1);
    QVERIFY(form);
    QWidget* log = logServer.logView();
    monitorConfig.isShowLog = true;
    QTRY_VERIFY_WITH_TIMEOUT(log->isVisible(), 1000);
    // Measured while the log is still visible; once it is hidden, the grid must grow into the
    // freed room. The layout adapts through later events, so that check retries.
    const int gridHeight = form->mUi.wdgView->height();
    monitorConfig.isShowLog = false;
    QTRY_VERIFY_WITH_TIMEOUT(!log->isVisible(), 1000);
    QTRY_VERIFY_WITH_TIMEOUT(form->mUi.wdgView->height() > gridHeight, 1000);
    // The flag is global, so it goes back to the value initTestCase gave it.
    monitorConfig.isShowLog = true;
}

void TestFormMain::rightClickOpensOneDialog() {
    auto form = showForm(4);
    QVERIFY(form);
    QVERIFY(!form->mFrmCameraPara);
    QTest::mouseClick(form->mCameraViews[2], Qt::RightButton);
    // The first right-click creates the dialog; mouseClick delivers its events before returning,
    // so the pointer can be read at once.
    TFormCameraPara* dialog = form->mFrmCameraPara;
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->isWindow());
    QCOMPARE(dialog->mIdx, 2);
    // Titles count cameras from 1 while mIdx counts from 0, so pane 2 appears as camera 3.
    QCOMPARE(dialog->windowTitle(), zkq::str2qstr("相机:3参数设置"));
    QCOMPARE(dialog->mUi.gbCameraPara->title(), zkq::str2qstr("相机3参数"));
    QTest::mouseClick(form->mCameraViews[0], Qt::RightButton);
    // A right-click on another pane reuses the open dialog and only switches it to that camera.
    QCOMPARE(form->mFrmCameraPara, dialog);
    QCOMPARE(dialog->mIdx, 0);
    QCOMPARE(dialog->windowTitle(), zkq::str2qstr("相机:1参数设置"));
    QCOMPARE(dialog->mUi.gbCameraPara->title(), zkq::str2qstr("相机1参数"));
    // A left click must not switch the dialog, which stays on camera 0 although pane 1 was
    // clicked.
    QTest::mouseClick(form->mCameraViews[1], Qt::LeftButton);
    QCOMPARE(dialog->mIdx, 0);
}

void TestFormMain::destructionClosesPlay() {
    auto form = showForm(2);
    QVERIFY(form);
    QTest::mouseClick(form->mCameraViews[1], Qt::RightButton);
    QPointer<TFormCameraPara> dialog(form->mFrmCameraPara);
    QPointer<TDetecteView> overlay(form->mCameraViews[1]->mDetecteView);
    QTRY_VERIFY(!visionSystem.isRunning());
    // Drops the entries logged so far, so the ones read below belong to the form's destruction.
    mCamera.takeCalls();
    form.reset();
    // Read without waiting: both cameras must be closed by the time the destructor returns, and
    // the dialog and overlay must be gone with the form.
    const QStringList calls = mCamera.takeCalls();
    QVERIFY2(calls.contains("ClosePlay 0") && calls.contains("ClosePlay 1"), qPrintable(calls.join(", ")));
    QVERIFY(!calls.contains("ClosePlay 2"));
    QVERIFY(dialog.isNull());
    QVERIFY(overlay.isNull());
}

// The Q_OBJECT class is defined in this source file and not in a header, so the moc output has to
// be included at its end.
ZKV_UI_TEST_MAIN(TestFormMain)
#include "tst_FormMain.moc"

// The main window in camera mode: its designer form, the camera start at construction,
// the overlay offsets on moving, the shown state and the queued reaction to changes.
#include "UiTestSupport.h"

#include "ZKVMonitor.h"
#include "ui/TCameraView.h"
#include "ui/TFormCameraPara.h"
#include "ui/TFormMain.h"
#include "ui/TSignalManager.h"
#include "vision/TVisionSystem.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMoveEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>

#include <memory>

using zkvuitest::waitForCalls;

namespace {

using Moves = QList<QList<int>>; // (index, x, y) per emission

Moves movesOf(const QSignalSpy& spy) {
    Moves moves;
    for (const QList<QVariant>& args : spy)
        moves << QList<int>{args[0].toInt(), args[1].toInt(), args[2].toInt()};
    return moves;
}

QString realPlayCall(int index, const TFormMain* form) {
    return QString("RealPlay %1 %2").arg(index).arg(form->mCameraViews[index]->winId());
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void designerForm();
    void camerasStartedOnTheirPanes();
    void moveEmitsPanePositions_data();
    void moveEmitsPanePositions();
    void shownState();
    void countChangeIsQueued();
    void connectionChangeRestartsOneCamera();
    void okWhileCameraOpens();
    void framelessWhenOpenedByHost();

private:
    zkvuitest::FakeCamera mCamera;
    std::unique_ptr<ZKVMonitor> mWindow;
};

void TestMainWindow::initTestCase() {
    QVERIFY(mCamera.isValid());
    monitorConfig.cameraCnt = 1;
    monitorConfig.cameraType = CT_SIM;
    monitorConfig.save();
    monitorConfig.cameraCnt = 4; // what the constructor loads wins
    mWindow = std::make_unique<ZKVMonitor>(nullptr);
    mWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(mWindow.get()));
}

void TestMainWindow::cleanupTestCase() {
    QTRY_VERIFY(!visionSystem.isRunning());
    mWindow.reset();
}

void TestMainWindow::designerForm() {
    ZKVMonitor& w = *mWindow;
    QCOMPARE(w.objectName(), QString("ZKVMonitorClass"));
    QCOMPARE(w.windowTitle(), QString("ZKVMonitorMainForm"));
    QVERIFY(zkvuitest::iconPixels(w.windowIcon()) > 100);
    QVERIFY(!w.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(w.centralWidget()->objectName(), QString("centralWidget"));
    auto* grid = qobject_cast<QGridLayout*>(w.centralWidget()->layout());
    QVERIFY(grid);
    QCOMPARE(grid->objectName(), QString("gridLayout"));
    QCOMPARE(grid->spacing(), 0);
    QCOMPARE(grid->contentsMargins(), QMargins(0, 0, 0, 0));
    auto* stack = w.findChild<QStackedWidget*>("stackedWidget");
    QVERIFY(stack);
    QCOMPARE(stack->count(), 3);
    QCOMPARE(stack->widget(0)->objectName(), QString("page"));
    QCOMPARE(stack->widget(1)->objectName(), QString("page_2"));
    QCOMPARE(stack->currentWidget(), w.formMain());
    QVERIFY(w.formMain()->isVisible());
    QVERIFY(!w.pictureBox());
    QCOMPARE(w.menuBar()->objectName(), QString("menuBar"));
    QVERIFY(w.menuBar()->actions().isEmpty());
    QVERIFY(visionSystem.mShareMem);
}

void TestMainWindow::camerasStartedOnTheirPanes() {
    QCOMPARE(cameraPlugin.activeCount, 1);
    const QString wanted = realPlayCall(0, mWindow->formMain());
    const QStringList calls = waitForCalls(mCamera, {wanted});
    QVERIFY2(calls.contains(wanted), qPrintable(calls.join(", ")));
}

void TestMainWindow::moveEmitsPanePositions_data() {
    QTest::addColumn<int>("active");
    QTest::addColumn<Moves>("moves");
    QTest::newRow("no camera") << 0 << Moves{};
    QTest::newRow("one camera") << 1 << Moves{{0, 100, 50}};
    QTest::newRow("four cameras") << 4 << Moves{{0, 100, 50}, {1, 400, 50}, {2, 100, 250}, {3, 400, 250}};
}

// Every overlay is placed from the window position and the size of camera 0's pane.
void TestMainWindow::moveEmitsPanePositions() {
    QFETCH(int, active);
    QFETCH(Moves, moves);
    const int kept = cameraPlugin.activeCount;
    const auto keptSize = visionSystem.mCameraViewSize[0];
    cameraPlugin.activeCount = active;
    visionSystem.mCameraViewSize[0] = {300, 200};
    visionSystem.mCameraViewSize[1] = {10, 10};
    QSignalSpy spy(&signalManager, SIGNAL(sigMoveEvent(int, int, int)));
    QMoveEvent event(QPoint(100, 50), QPoint(0, 0));
    QCoreApplication::sendEvent(mWindow.get(), &event);
    cameraPlugin.activeCount = kept;
    visionSystem.mCameraViewSize[0] = keptSize;
    QCOMPARE(movesOf(spy), moves);
}

void TestMainWindow::shownState() {
    QVERIFY(visionSystem.mMainWindowShown);
    mWindow->hide();
    QVERIFY(!visionSystem.mMainWindowShown);
    mWindow->show();
    QVERIFY(visionSystem.mMainWindowShown);
    QVERIFY(QTest::qWaitForWindowExposed(mWindow.get()));
}

// The dialog's report runs after the emitting handler: the grid grows only then.
void TestMainWindow::countChangeIsQueued() {
    QTRY_VERIFY(!visionSystem.isRunning());
    mCamera.takeCalls();
    TFormMain* form = mWindow->formMain();
    monitorConfig.cameraCnt = 2;
    emit visionSystem.changeParams(0, 3);
    QCOMPARE(cameraPlugin.activeCount, 1);
    QCOMPARE(form->mUi.layOutCamerView->count(), 1);
    QTRY_COMPARE(form->mUi.layOutCamerView->count(), 2);
    QCOMPARE(cameraPlugin.activeCount, 2);
    QCOMPARE(mWindow->formMain(), form);
    const QString wanted = realPlayCall(1, form);
    const QStringList calls = waitForCalls(mCamera, {wanted});
    QVERIFY2(calls.contains(wanted), qPrintable(calls.join(", ")));
    QVERIFY(calls.filter("RealPlay 0").isEmpty());
}

void TestMainWindow::connectionChangeRestartsOneCamera() {
    QTRY_VERIFY(!visionSystem.isRunning());
    mCamera.takeCalls();
    emit visionSystem.changeParams(1, 1);
    const QString wanted = realPlayCall(1, mWindow->formMain());
    const QStringList calls = waitForCalls(mCamera, {"ClosePlay 1", wanted});
    QVERIFY2(calls.contains("ClosePlay 1") && calls.contains(wanted), qPrintable(calls.join(", ")));
    QVERIFY(calls.filter(" 0").isEmpty());
}

// The dialog's OK changes a camera's connection while the control thread opens that camera
// with it. Nothing here can see a data race by itself: scripts/tsan.sh runs this test built
// with ThreadSanitizer, which reports any unguarded access.
void TestMainWindow::okWhileCameraOpens() {
    TFormCameraPara dialog(nullptr);
    for (int i = 0; i < 20; ++i) {
        QTRY_VERIFY(!visionSystem.isRunning());
        QVERIFY(visionSystem.restartCameras({0}));
        dialog.showCameraPara(0);
        dialog.mUi.edtAccount->setText(QString("operator-%1").arg(i));
        dialog.mUi.edtPassWord->setText(QString("password-%1").arg(i));
        dialog.mUi.edtIP->setText(QString("192.0.2.%1").arg(i + 1));
        QTest::mouseClick(dialog.mUi.btnOK, Qt::LeftButton);
    }
    QTRY_VERIFY(!visionSystem.isRunning());
    const TCameraConnection c = monitorConfig.cameraPara[0].connection();
    QCOMPARE(c.account, std::string("operator-19"));
    QCOMPARE(c.password, std::string("password-19"));
    QCOMPARE(c.ip, std::string("192.0.2.20"));
}

void TestMainWindow::framelessWhenOpenedByHost() {
    QTRY_VERIFY(!visionSystem.isRunning());
    mWindow.reset();
    visionSystem.mOpenedByProcess = true;
    visionSystem.mCameraType = CT_SIM;
    ZKVMonitor hosted(nullptr);
    visionSystem.mOpenedByProcess = false;
    QVERIFY(hosted.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(!hosted.windowFlags().testFlag(Qt::WindowTitleHint));
    QTRY_VERIFY(!visionSystem.isRunning());
}

ZKV_UI_TEST_MAIN(TestMainWindow)
#include "tst_MainWindow.moc"

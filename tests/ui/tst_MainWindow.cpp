// The main window in camera mode: its designer form, the camera start at construction,
// the overlay offsets on moving, the shown state and the queued reaction to changes.
#include "UiTestSupport.h"

#include "ZKVMonitor.h"
#include "ui/TCameraView.h"
#include "ui/TFormCameraPara.h"
#include "ui/TFormMain.h"
#include "ui/TPaneHandle.h"
#include "ui/TSignalManager.h"
#include "vision/TDetecteManager.h"
#include "vision/TVisionSystem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMoveEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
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

// The pane's window as the program hands it over: none on a platform without X windows.
QString realPlayCall(int index, const TFormMain* form) {
    return QString("RealPlay %1 %2").arg(index).arg(paneWindowHandle(form->mCameraViews[index]));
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
    void oneOkAppliesEveryChange_data();
    void oneOkAppliesEveryChange();
    void settingsChangeWhileDetecting();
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
    QVERIFY(calls.filter(QRegularExpression("^\\w+ 0( |$)")).isEmpty()); // nothing for camera 0
}

// One OK that changes the camera count together with camera 1's address, its resolution or
// both applies all of it: the grid has the new count of panes, camera 1 reconnects on its pane
// with the new address and resolution, and the settings file holds every change.
void TestMainWindow::oneOkAppliesEveryChange_data() {
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("resolution");
    QTest::newRow("address and more cameras") << "4"
                                              << "192.0.2.41" << 0;
    QTest::newRow("resolution and fewer cameras") << "1"
                                                  << "192.0.2.41" << 3;
    QTest::newRow("address, resolution and count") << "2"
                                                   << "192.0.2.42" << 1;
}

void TestMainWindow::oneOkAppliesEveryChange() {
    QFETCH(QString, count);
    QFETCH(QString, address);
    QFETCH(int, resolution);
    QTRY_VERIFY(!visionSystem.isRunning());
    TFormMain* form = mWindow->formMain();
    form->showCamerConfig(0);
    TFormCameraPara* dialog = form->mFrmCameraPara;
    dialog->mUi.cbxCameraCnt->setCurrentText(count);
    dialog->mUi.edtIP->setText(address);
    dialog->mUi.cbbResolution->setCurrentIndex(resolution);
    mCamera.takeCalls();
    QTest::mouseClick(dialog->mUi.btnOK, Qt::LeftButton);

    QTRY_COMPARE(form->mUi.layOutCamerView->count(), count.toInt());
    const QString reopened = realPlayCall(0, form);
    const QStringList calls = waitForCalls(mCamera, {"ClosePlay 0", reopened});
    QVERIFY2(calls.indexOf("ClosePlay 0") >= 0 && calls.indexOf("ClosePlay 0") < calls.indexOf(reopened),
             qPrintable(calls.join(", ")));
    QCOMPARE(mCamera.lastOpen(0), QString("%1 %2").arg(address).arg(resolution));
    QJsonObject saved;
    QVERIFY(zkq::JsonObjectFromFile(zkq::str2qstr(monitorConfig.configPath), saved));
    QCOMPARE(saved["cameraCnt"].toInt(), count.toInt());
    QCOMPARE(saved["camera1"].toObject()["IP"].toString(), address);
    QCOMPARE(saved["camera1"].toObject()["resolution"].toInt(), resolution);
    QTRY_VERIFY(!visionSystem.isRunning());
    QCOMPARE(cameraPlugin.activeCount, count.toInt());
}

// The dialog changes, again and again, what the detection and saving threads read while they
// run on pictures, and detection goes on. Nothing here can see a data race by itself:
// scripts/tsan.sh runs this test built with ThreadSanitizer.
void TestMainWindow::settingsChangeWhileDetecting() {
    QTRY_VERIFY(!visionSystem.isRunning());
    TFormMain* form = mWindow->formMain();
    TDetecteThread& detection = detecteManager.mDetecteThreads[0];
    TSaveImgThread& saving = detecteManager.mSaveImgThreads[0];
    mCamera.setFrames(true);
    form->showCamerConfig(0);
    TFormCameraPara* dialog = form->mFrmCameraPara;
    dialog->mUi.chkDetectePeople->setChecked(true);
    dialog->mUi.chkSaveImg->setChecked(true);
    QTest::mouseClick(dialog->mUi.btnOK, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(detection.inferredFrames() > 0 && saving.isRunning(), 30000);

    for (int i = 0; i < 10; ++i) {
        if (i % 2 == 0) monitorConfig.cameraPara[0].setZones({{{0, 0.5}, {1, 0.5}, {1, 1}}});
        form->showCamerConfig(0);
        if (i % 2) QTest::mouseClick(dialog->mUi.btnClearZones, Qt::LeftButton);
        dialog->mUi.sbxConfThresh->setValue(0.1 + 0.08 * i);
        dialog->mUi.sbxPersonHold->setValue(500 * i);
        dialog->mUi.chkSaveDetectePic->setChecked(i % 2);
        dialog->mUi.sbxSaveImg->setValue(20 * i);
        dialog->mUi.retention.sbxMaxDays->setValue(i);
        dialog->mUi.cbxCameraCnt->setCurrentText(i % 2 ? "2" : "1");
        const long long passes = detection.inferredFrames();
        QTest::mouseClick(dialog->mUi.btnOK, Qt::LeftButton);
        // A whole pass on the new settings, the one under way at the click aside.
        QTRY_VERIFY_WITH_TIMEOUT(detection.inferredFrames() > passes + 1, 10000);
    }
    const long long before = detection.inferredFrames();
    QTRY_VERIFY_WITH_TIMEOUT(detection.inferredFrames() > before, 10000);
    QVERIFY(saving.isRunning());

    form->showCamerConfig(0);
    dialog->mUi.chkDetectePeople->setChecked(false);
    dialog->mUi.chkSaveImg->setChecked(false);
    dialog->mUi.cbxCameraCnt->setCurrentText("1");
    QTest::mouseClick(dialog->mUi.btnOK, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!detection.isRunning() && !saving.isRunning(), 10000);
    mCamera.setFrames(false);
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
    const TCameraStartPara c = monitorConfig.cameraPara[0].startPara();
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

// What a user sees on a desktop with a window manager, taken from the X screen itself (not
// from Qt's buffers): the playing clip with people fills the pane and red boxes lie on the
// people, without a compositing manager, after one started and after it ended again. A
// stopped camera leaves neither boxes nor an overlay window on its pane.
#include "UiTestSupport.h"

#include "ZKVMonitor.h"
#include "ui/TCameraView.h"
#include "ui/TCompositor.h"
#include "ui/TDetecteView.h"
#include "ui/TFormMain.h"
#include "vision/TDetecteManager.h"
#include "vision/TVisionSystem.h"

#include <TestSupport.h>

#include <QElapsedTimer>
#include <QProcess>

#include <memory>

namespace {

// The whole X screen, as the server holds it.
QImage captureScreen() {
    QProcess import;
    import.start("import", {"-window", "root", "png:-"});
    if (!import.waitForFinished(20000)) return QImage();
    return QImage::fromData(import.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
}

struct TLook {
    double litShare = 0; // pane pixels that are not black
    int redOnPeople = 0; // pure red pixels inside the detected person boxes
    int red = 0;         // pure red pixels anywhere on the pane
};

// The pane's part of the screen; boxes are the camera's latest results in frame pixels.
TLook lookAt(const QImage& screen, const QRect& pane, const std::vector<TDetectRes>& results,
             std::pair<int, int> frame) {
    TLook look;
    if (screen.isNull() || frame.first <= 0 || frame.second <= 0) return look;
    QRegion people;
    const double sx = double(pane.width()) / frame.first;
    const double sy = double(pane.height()) / frame.second;
    for (const TDetectRes& res : results)
        people += QRect(pane.x() + int(res.box.x * sx), pane.y() + int(res.box.y * sy),
                        int(res.box.width * sx), int(res.box.height * sy))
                      .adjusted(-6, -6, 6, 6);
    const QRect area = pane.intersected(screen.rect());
    int lit = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = screen.pixel(x, y);
            lit += std::max({qRed(p), qGreen(p), qBlue(p)}) > 24;
            if (p != qRgb(255, 0, 0)) continue;
            ++look.red;
            look.redOnPeople += people.contains(QPoint(x, y));
        }
    }
    look.litShare = area.isEmpty() ? 0 : double(lit) / (area.width() * area.height());
    return look;
}

QString describe(const TLook& look) {
    return QString("lit %1, red on people %2, red %3").arg(look.litShare).arg(look.redOnPeople).arg(look.red);
}

} // namespace

class TestScreenCapture : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void videoAndBoxesWithoutCompositor();
    void videoAndBoxesWithCompositor();
    void videoAndBoxesAfterCompositorEnded();
    void stoppedCameraLeavesNothing();

private:
    TCameraView* pane() const { return mWindow->formMain()->mCameraViews[0]; }
    QRect paneOnScreen() const { return QRect(pane()->mapToGlobal(QPoint(0, 0)), pane()->size()); }
    TLook look() const {
        return lookAt(captureScreen(), paneOnScreen(), detecteManager.getDetectResults(0),
                      detecteManager.getImageSize(0));
    }
    // Video fills most of the pane and boxes lie on the people, within a bounded wait.
    void expectVideoAndBoxes();
    // The overlay is shaped to its boxes without a compositing manager and whole with one.
    bool overlayFollowsCompositing() const {
        return pane()->mDetecteView->mask().isEmpty() == isCompositingActive();
    }

    zkvuitest::PeopleDesktop mDesktop;
    std::unique_ptr<ZKVMonitor>& mWindow = mDesktop.window;
};

void TestScreenCapture::initTestCase() {
    mDesktop.start();
    if (QTest::currentTestFailed()) return;
    QTRY_VERIFY_WITH_TIMEOUT(!detecteManager.getDetectResults(0).empty(), 40000);
}

void TestScreenCapture::cleanupTestCase() {
    QTRY_VERIFY(!visionSystem.isRunning());
    mWindow.reset();
    detecteManager.stopAll();
    mDesktop.windowManager.reset();
}

void TestScreenCapture::expectVideoAndBoxes() {
    TLook seen;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
        seen = look();
        if (seen.litShare > 0.5 && seen.redOnPeople > 30) return;
        QTest::qWait(200);
    }
    QFAIL(qPrintable(describe(seen)));
}

void TestScreenCapture::videoAndBoxesWithoutCompositor() {
    expectVideoAndBoxes();
}

void TestScreenCapture::videoAndBoxesWithCompositor() {
    zkvuitest::DesktopProcess compositor("xcompmgr");
    QVERIFY(compositor.started());
    QTRY_VERIFY_WITH_TIMEOUT(isCompositingActive(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(overlayFollowsCompositing(), 5000); // at the grid's next poll
    expectVideoAndBoxes();
}

void TestScreenCapture::videoAndBoxesAfterCompositorEnded() {
    QTRY_VERIFY_WITH_TIMEOUT(!isCompositingActive(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(overlayFollowsCompositing(), 5000);
    expectVideoAndBoxes();
}

void TestScreenCapture::stoppedCameraLeavesNothing() {
    QTRY_VERIFY(!visionSystem.isRunning());
    cameraPlugin.closePlay(0);
    QTRY_VERIFY_WITH_TIMEOUT(!pane()->mDetecteView->isVisible(), 2000);
    TLook seen;
    QElapsedTimer timer;
    timer.start();
    do {
        seen = look();
    } while (seen.red > 0 && timer.elapsed() < 5000);
    QVERIFY2(seen.red == 0, qPrintable(describe(seen)));
}

ZKV_UI_REAL_CAMERA_TEST_MAIN(TestScreenCapture)
#include "tst_ScreenCapture.moc"

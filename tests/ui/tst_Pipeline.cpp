// The whole road of a frame with the real simulated camera and the real detector: the
// clip with people plays in the pane, and the pane's overlay outlines the people found.
#include "UiTestSupport.h"

#include "ZKVMonitor.h"
#include "ui/TCameraView.h"
#include "ui/TDetecteView.h"
#include "ui/TFormMain.h"
#include "ui/TSignalManager.h"
#include "vision/TDetecteManager.h"
#include "vision/TVisionSystem.h"

#include <TestSupport.h>

#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

bool sameBoxes(const std::vector<TDetectRes>& a, const std::vector<TDetectRes>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TDetectRes& x, const TDetectRes& y) {
        return x.box.x == y.box.x && x.box.y == y.box.y && x.box.width == y.box.width &&
               x.box.height == y.box.height;
    });
}

int redPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == qRgba(255, 0, 0, 255);
    return n;
}

} // namespace

class TestPipeline : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void overlayOutlinesPeople();
    void overlayBlankWhileHidden();
    void overlayBlankWithoutDetection();

private:
    TCameraView* pane() const { return mWindow->formMain()->mCameraViews[0]; }
    // The overlay paints what it last took; it takes the newest results first, so the
    // picture belongs to the results the test reads right after.
    QImage overlayShot() const {
        pane()->mDetecteView->refresh();
        return pane()->mDetecteView->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    }

    std::unique_ptr<ZKVMonitor> mWindow;
};

void TestPipeline::initTestCase() {
    mWindow = zkvuitest::showPeopleCamera(QRect(0, 0, 800, 600));
    QVERIFY(mWindow);
}

void TestPipeline::cleanupTestCase() {
    QTRY_VERIFY(!visionSystem.isRunning());
    mWindow.reset();
    detecteManager.stopAll();
}

void TestPipeline::overlayOutlinesPeople() {
    QTRY_VERIFY_WITH_TIMEOUT(cameraPlugin.getCameraStatus(0), 20000);
    // Qt leaves the playing pane to the plug-in, and the overlay lies on it.
    QTRY_VERIFY_WITH_TIMEOUT(!pane()->updatesEnabled(), 2000);
    TDetecteView* overlay = pane()->mDetecteView;
    QTRY_COMPARE_WITH_TIMEOUT(QRect(overlay->mapToGlobal(QPoint(0, 0)), overlay->size()),
                              QRect(pane()->mapToGlobal(QPoint(0, 0)), pane()->size()), 2000);

    QSignalSpy draws(&signalManager, SIGNAL(sigDrawDetecteRes(int, TOverlayBoxes)));
    QTRY_VERIFY_WITH_TIMEOUT(!detecteManager.getDetectResults(0).empty(), 40000);
    QVERIFY(draws.count() > 0 || draws.wait(5000));
    QCOMPARE(draws.first().first().toInt(), 0);
    QVERIFY(overlay->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(redPixels(overlayShot()) > 100, 5000);

    // The left edge of each person box sits where the frame-to-pane scaling puts it. The
    // picture is taken again while the results move on during it.
    QImage shot;
    std::vector<TDetectRes> results;
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::vector<TDetectRes> before = detecteManager.getDetectResults(0);
        shot = overlayShot();
        results = detecteManager.getDetectResults(0);
        if (sameBoxes(before, results)) break;
    }
    const std::pair<int, int> frame = detecteManager.getImageSize(0);
    QVERIFY(frame.first > 0 && frame.second > 0);
    int matched = 0;
    for (const TDetectRes& res : results) {
        const double sx = double(overlay->width()) / frame.first;
        const double sy = double(overlay->height()) / frame.second;
        const int left = int(std::nearbyint(std::nearbyint(res.box.x) * sx));
        const int top = int(std::nearbyint(std::nearbyint(res.box.y) * sy));
        const int h = int(std::nearbyint(std::nearbyint(res.box.height) * sy));
        const QPoint edge(left, top + h * 3 / 4);
        if (shot.rect().contains(edge) && shot.pixel(edge) == qRgba(255, 0, 0, 255)) ++matched;
    }
    // A box reaching past the view has no edge to find there; most boxes match.
    QVERIFY2(matched * 2 >= int(results.size()),
             qPrintable(QString("%1 of %2").arg(matched).arg(results.size())));
}

void TestPipeline::overlayBlankWhileHidden() {
    QTRY_VERIFY_WITH_TIMEOUT(!detecteManager.getDetectResults(0).empty(), 20000);
    visionSystem.mMainWindowShown = false;
    const int red = redPixels(overlayShot());
    visionSystem.mMainWindowShown = true;
    QCOMPARE(red, 0);
}

void TestPipeline::overlayBlankWithoutDetection() {
    QTRY_VERIFY_WITH_TIMEOUT(!detecteManager.getDetectResults(0).empty(), 20000);
    monitorConfig.cameraPara[0].needDetecte = false;
    const int red = redPixels(overlayShot());
    monitorConfig.cameraPara[0].needDetecte = true;
    QCOMPARE(red, 0);
}

ZKV_UI_REAL_CAMERA_TEST_MAIN(TestPipeline)
#include "tst_Pipeline.moc"

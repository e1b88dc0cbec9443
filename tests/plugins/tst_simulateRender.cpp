// The simulated camera drawing into a native window on an X display (run under Xvfb).

#include "TPluginLibrary.h"
#include "TestSupport.h"

#include <QtTest>
#include <QtWidgets>

namespace {
// Standard deviation of the grey levels of the window's current content, or of a part of it.
double contentSpread(QWidget& pane, QRect part = QRect()) {
    QImage shot = pane.screen()->grabWindow(pane.winId()).toImage().convertToFormat(QImage::Format_Grayscale8);
    if (!part.isNull()) shot = shot.copy(part);
    cv::Mat grey(shot.height(), shot.width(), CV_8UC1, const_cast<uchar*>(shot.constBits()),
                 shot.bytesPerLine());
    cv::Scalar mean, spread;
    cv::meanStdDev(grey, mean, spread);
    return spread[0];
}
} // namespace

class TestSimulateRender : public QObject {
    Q_OBJECT

private slots:
    void rendersIntoTheWindowAndHandsOutFrames();
    void pictureFillsTheWindowAndFollowsItsSize();
};

void TestSimulateRender::rendersIntoTheWindowAndHandsOutFrames() {
    QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY"));
    TPluginLibrary plugin;
    QVERIFY2(plugin.load(QCoreApplication::applicationDirPath() + "/simulate/libmonitorSimulate.so"),
             qPrintable(plugin.errorString()));
    // A pane as the camera grid makes it: native, painted by the plug-in, not by Qt.
    QWidget pane;
    pane.setAttribute(Qt::WA_NativeWindow);
    pane.setAttribute(Qt::WA_NoSystemBackground);
    pane.setAttribute(Qt::WA_OpaquePaintEvent);
    pane.setStyleSheet("background: black");
    pane.resize(384, 288);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    pane.setUpdatesEnabled(false);
    const double blank = contentSpread(pane);

    zkv::APPaddOrSetParamString("SimulateVidio0", zkvtest::mediaPath("people.mp4").toStdString());
    QVERIFY(plugin.realPlay("", "", "", static_cast<intptr_t>(pane.winId()), 0, 0, 0));
    // Frames still reach GetImage beside the picture on screen.
    QVERIFY(plugin.collectFrames(0, 1500) >= 8);
    const double playing = contentSpread(pane);
    QVERIFY2(playing > blank + 10, qPrintable(QString("%1 -> %2").arg(blank).arg(playing)));
    QVERIFY(plugin.closePlay(0));
}

// The boxes drawn over a pane assume the picture covers all of it, whatever its aspect.
void TestSimulateRender::pictureFillsTheWindowAndFollowsItsSize() {
    TPluginLibrary plugin;
    QVERIFY(plugin.load(QCoreApplication::applicationDirPath() + "/simulate/libmonitorSimulate.so"));
    QWidget pane;
    pane.setAttribute(Qt::WA_NativeWindow);
    pane.setAttribute(Qt::WA_NoSystemBackground);
    pane.setStyleSheet("background: black");
    pane.resize(300, 120); // far wider than the clip's 4:3
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    pane.setUpdatesEnabled(false);
    zkv::APPaddOrSetParamString("SimulateVidio1", zkvtest::mediaPath("people.mp4").toStdString());
    QVERIFY(plugin.realPlay("", "", "", static_cast<intptr_t>(pane.winId()), 0, 0, 1));
    QVERIFY(plugin.collectFrames(1, 1000) >= 4);
    for (const QRect& corner : {QRect(0, 0, 40, 30), QRect(260, 90, 40, 30)})
        QTRY_VERIFY_WITH_TIMEOUT(contentSpread(pane, corner) > 5, 5000);

    pane.resize(1000, 700); // larger than the clip: only a scaled picture reaches this corner
    QTRY_VERIFY_WITH_TIMEOUT(contentSpread(pane, QRect(930, 640, 60, 50)) > 5, 5000);
    QVERIFY(plugin.closePlay(1));
}

QTEST_MAIN(TestSimulateRender)
#include "tst_simulateRender.moc"

// A detection that fails is told apart from one that finds nobody, and an infer size the model
// refuses is found before the first frame: through the real runtime, with a model that loads
// but fails at every input but 416 x 256, and with the shipped models.

#include <InferKit.h>
#include <TestSupport.h>

#include <QtTest>

#include <memory>

namespace {

QString failingModel() {
    return zkvtest::testModelPath("fails_off_416x256.onnx");
}

QString freeSizeModel() {
    return zkvtest::sharedDir() + "/models/dynamic/yolox_nano.onnx";
}

} // namespace

class TInferKitFailuresTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void failedPassesAreFlagged_data();
    void failedPassesAreFlagged();
    void inferSizeCheckedAtStart_data();
    void inferSizeCheckedAtStart();

private:
    std::unique_ptr<ONNX_Net> mNet;
};

void TInferKitFailuresTest::initTestCase() {
    mNet = std::make_unique<ONNX_Net>(failingModel().toStdString());
    QVERIFY2(mNet->isLoaded(), mNet->lastError().c_str());
    QVERIFY(!mNet->lastDetectFailed());
}

// One detector through a sequence of frames: the flag follows each call.
void TInferKitFailuresTest::failedPassesAreFlagged_data() {
    QTest::addColumn<QList<QSize>>("frames");
    QTest::addColumn<QList<bool>>("failed");
    const QSize wide(1920, 1080);  // 416 x 256 at infer size 416: the size the model runs at
    const QSize classic(640, 480); // 416 x 320
    QTest::newRow("good, failed, failed again, good again")
        << QList<QSize>{wide, classic, classic, wide} << QList<bool>{false, true, true, false};
    QTest::newRow("failed first, then good") << QList<QSize>{classic, wide} << QList<bool>{true, false};
}

void TInferKitFailuresTest::failedPassesAreFlagged() {
    QFETCH(QList<QSize>, frames);
    QFETCH(QList<bool>, failed);
    zkvtest::LogCapture log;
    mNet->setConfThresh(0.05);
    int failures = 0;
    for (int i = 0; i < frames.size(); ++i) {
        const cv::Mat frame(frames[i].height(), frames[i].width(), CV_8UC3, cv::Scalar(90, 120, 150));
        QVERIFY(mNet->detectImg(frame).empty()); // the model finds nobody when it runs
        QCOMPARE(mNet->lastDetectFailed(), failed[i]);
        if (!failed[i]) continue;
        const QString error = QString::fromStdString(mNet->lastError());
        QVERIFY2(error.contains("416 x 320 input failed: "), qPrintable(error));
        failures += i == 0 || !failed[i - 1];
    }
    // A failure is logged once while it repeats.
    QCOMPARE(log.texts(zkv::LK_DEBUG).size(), failures);
}

void TInferKitFailuresTest::inferSizeCheckedAtStart_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("reason"); // part of the error; empty when the size works
    QTest::newRow("refusing model, 416: its own size") << failingModel() << 416 << "";
    QTest::newRow("refusing model, 544")
        << failingModel() << 544 << "infer size 544: model run on a 544 x 320";
    QTest::newRow("refusing model, 640")
        << failingModel() << 640 << "infer size 640: model run on a 640 x 384";
    QTest::newRow("free-size model, 416") << freeSizeModel() << 416 << "";
    QTest::newRow("free-size model, 544") << freeSizeModel() << 544 << "";
    QTest::newRow("free-size model, 640") << freeSizeModel() << 640 << "";
    QTest::newRow("fixed-size model ignores the size") << zkvtest::modelPath() << 640 << "";
    QTest::newRow("not a valid size") << freeSizeModel() << 500 << "not a multiple of 32";
}

void TInferKitFailuresTest::inferSizeCheckedAtStart() {
    QFETCH(QString, model);
    QFETCH(int, size);
    QFETCH(QString, reason);
    const ONNX_Net net(model.toStdString());
    QVERIFY2(net.isLoaded(), net.lastError().c_str());
    std::string error;
    QCOMPARE(net.checkInferSize(size, error), reason.isEmpty());
    QVERIFY2(QString::fromStdString(error).contains(reason), error.c_str());
    QVERIFY(!net.lastDetectFailed()); // a check is no detection
}

QTEST_GUILESS_MAIN(TInferKitFailuresTest)
#include "tst_InferKitFailures.moc"

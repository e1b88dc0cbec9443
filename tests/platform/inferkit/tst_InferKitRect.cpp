// The detector on a model of free input size, through the real runtime: each frame fitted to
// its own rectangular input, against the square input of the fixed-size model on the shared
// COCO pictures and the 1080p clip, the target size, and frames changing size.

#include <InferKit.h>
#include <OrtModel.h>
#include <YoloxDecode.h>
#include <TestSupport.h>

#include <QDir>
#include <QtTest>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cmath>
#include <memory>

namespace {

constexpr double kThreshold = 0.3;
// Two 100 x 100 boxes shifted sideways by 33 pixels still match (6700 / 13300 = 0.504); shifted by
// 34 they do not (6600 / 13400 = 0.493).
constexpr double kMatchIoU = 0.5;
// With 60 persons, 57 must have a partner: 57 / 60 is 0.95 and passes, 56 / 60 is 0.933 and fails.
constexpr double kLeastAgreement = 0.95;
constexpr int kClipFrameStep = 25;   // one frame a second of the 25 fps clip
constexpr int kClipFrameCount = 300; // its first 12 seconds

QString freeModelPath() {
    return zkvtest::sharedDir() + "/models/dynamic/yolox_nano.onnx";
}

// Sorted by name, so the order does not depend on the file system. A picture that cannot be read
// stays in the list as an empty matrix, which the caller checks for.
std::vector<cv::Mat> cocoPictures() {
    std::vector<cv::Mat> frames;
    const QDir dir(zkvtest::mediaPath("coco"));
    for (const QString& name : dir.entryList({"*.jpg"}, QDir::Files, QDir::Name))
        frames.push_back(cv::imread(dir.filePath(name).toStdString(), cv::IMREAD_COLOR));
    return frames;
}

std::vector<cv::Mat> clipFrames() {
    cv::VideoCapture video(zkvtest::mediaPath("people_1080p25.mp4").toStdString());
    std::vector<cv::Mat> frames;
    cv::Mat frame;
    // Only frames 0, 25, ... 275 are retrieved, 12 at most; the rest are just grabbed. The clone
    // is needed because retrieve() may write the next picture into the same pixels, which the
    // stored matrices would then share.
    for (int i = 0; i < kClipFrameCount && video.grab(); ++i)
        if (i % kClipFrameStep == 0 && video.retrieve(frame)) frames.push_back(frame.clone());
    return frames;
}

// How many of these detections have a partner among the others at kMatchIoU.
int matched(const std::vector<TDetectRes>& these, const std::vector<TDetectRes>& others) {
    int count = 0;
    // Partners are not used up and classes are not compared, so two boxes may count the same
    // partner. The count depends on direction: to see both misses and extras, call this twice with
    // the lists swapped.
    for (const TDetectRes& one : these)
        count += std::any_of(others.begin(), others.end(), [&](const TDetectRes& other) {
            return inferkit::boxIoU(one, other) >= kMatchIoU;
        });
    return count;
}

// Compares by position, so the same detections in another order differ. The one tolerance covers
// the score and the box values alike; 0 asks for exact equality.
bool sameDetections(const std::vector<TDetectRes>& a, const std::vector<TDetectRes>& b, double tolerance) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const double diffs[] = {a[i].score - b[i].score, a[i].box.x - b[i].box.x, a[i].box.y - b[i].box.y,
                                a[i].box.width - b[i].box.width, a[i].box.height - b[i].box.height};
        if (a[i].classId != b[i].classId || std::any_of(std::begin(diffs), std::end(diffs),
                                                        [&](double d) { return std::abs(d) > tolerance; }))
            return false;
    }
    return true;
}

} // namespace

class TInferKitRectTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void inputKinds_data();
    void inputKinds();
    void squareFrameMatchesFixedModel();
    void rectangularAgreesWithSquare_data();
    void rectangularAgreesWithSquare();
    void frameSizeChangesKeepResults();
    void inferSizeBounds_data();
    void inferSizeBounds();
    void largerInferSizeKeepsFramePixels();
    void fixedModelIgnoresInferSize();

private:
    // Both detectors are loaded once and shared by the tests, so a test that changes a setting
    // must put it back.
    std::unique_ptr<ONNX_Net> mRect;
    std::unique_ptr<ONNX_Net> mSquare;
    std::vector<cv::Mat> mClipFrames;
    cv::Mat mClipFrame;
};

void TInferKitRectTest::initTestCase() {
    mRect = std::make_unique<ONNX_Net>(freeModelPath().toStdString());
    mSquare = std::make_unique<ONNX_Net>(zkvtest::modelPath().toStdString());
    QVERIFY2(mRect->isLoaded(), mRect->lastError().c_str());
    QVERIFY2(mSquare->isLoaded(), mSquare->lastError().c_str());
    mRect->setConfThresh(kThreshold);
    mSquare->setConfThresh(kThreshold);
    QCOMPARE(mRect->inferSize(), kInferSizeDefault);
    mClipFrames = clipFrames();
    QVERIFY(mClipFrames.size() > 4);
    mClipFrame = mClipFrames[4]; // several people in view
    // The crops below count on this size: Rect(420, 0, 1080, 1080) ends at column 1500 and
    // Rect(240, 0, 1440, 1080) at 1680, and a crop outside the matrix would throw.
    QCOMPARE(mClipFrame.cols, 1920);
    QCOMPARE(mClipFrame.rows, 1080);
}

void TInferKitRectTest::inputKinds_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("free");
    QTest::newRow("fixed 416 x 416") << zkvtest::modelPath() << false;
    QTest::newRow("free height and width") << freeModelPath() << true;
}

void TInferKitRectTest::inputKinds() {
    QFETCH(QString, path);
    QFETCH(bool, free);
    inferkit::TOrtModel model;
    QVERIFY2(model.load(path.toStdString()), model.error().c_str());
    QCOMPARE(model.hasFreeInput(), free);
    QCOMPARE(model.outputColumns(), 85);
    if (!free) QCOMPARE(QSize(model.inputWidth(), model.inputHeight()), QSize(416, 416));
}

void TInferKitRectTest::squareFrameMatchesFixedModel() {
    // A square frame gets a 416 x 416 input either way, where both files compute alike.
    cv::Mat square;
    cv::resize(mClipFrame(cv::Rect(420, 0, 1080, 1080)), square, cv::Size(800, 800));
    const std::vector<TDetectRes> fromFree = mRect->detectImg(square);
    QVERIFY(!fromFree.empty());
    QVERIFY(sameDetections(fromFree, mSquare->detectImg(square), 1e-3));
}

void TInferKitRectTest::rectangularAgreesWithSquare_data() {
    QTest::addColumn<int>("source"); // 0 COCO pictures, 1 clip
    QTest::addColumn<int>("leastPersons");
    QTest::newRow("COCO pictures") << 0 << 60;
    QTest::newRow("1080p clip") << 1 << 40;
}

void TInferKitRectTest::rectangularAgreesWithSquare() {
    QFETCH(int, source);
    QFETCH(int, leastPersons);
    const std::vector<cv::Mat> frames = source == 0 ? cocoPictures() : mClipFrames;
    QVERIFY(!frames.empty());
    int rectCount = 0;
    int squareCount = 0;
    int rectMatched = 0;
    int squareMatched = 0;
    for (const cv::Mat& frame : frames) {
        QVERIFY(!frame.empty());
        const std::vector<TDetectRes> rect = mRect->detectImg(frame);
        const std::vector<TDetectRes> square = mSquare->detectImg(frame);
        // Totals over all frames are divided once at the end, so a frame without people adds
        // nothing instead of giving 0 / 0.
        rectCount += int(rect.size());
        squareCount += int(square.size());
        rectMatched += matched(rect, square);
        squareMatched += matched(square, rect);
    }
    const double recall = double(squareMatched) / squareCount;
    const double precision = double(rectMatched) / rectCount;
    const QString figures = QString("square %1 persons, rectangular %2; recall %3, precision %4")
                                .arg(squareCount)
                                .arg(rectCount)
                                .arg(recall)
                                .arg(precision);
    qInfo("%s", qPrintable(figures));
    // Checked before the ratios: a few persons that happen to agree prove little, and with no
    // square boxes recall would be 0 / 0.
    QVERIFY2(squareCount >= leastPersons, qPrintable(figures));
    QVERIFY2(recall >= kLeastAgreement && precision >= kLeastAgreement, qPrintable(figures));
}

void TInferKitRectTest::frameSizeChangesKeepResults() {
    // Wide, then 4:3, then square, then wide again: each must come out as from a detector
    // that never saw another size (no pad or binding left over from the last size).
    cv::Mat fourThree = mClipFrame(cv::Rect(240, 0, 1440, 1080));
    // Both crops are views into mClipFrame, with its 1920-pixel row step, so this also runs the
    // detector on matrices whose rows are not contiguous.
    cv::Mat square = mClipFrame(cv::Rect(420, 0, 1080, 1080));
    const cv::Mat frames[] = {mClipFrame, fourThree, square};
    std::vector<TDetectRes> expected[3];
    for (int i = 0; i < 3; ++i) {
        ONNX_Net fresh(freeModelPath().toStdString());
        fresh.setConfThresh(kThreshold);
        expected[i] = fresh.detectImg(frames[i]);
    }
    // The repeats bring the shared detector back to the wide and 4:3 frames after other sizes.
    // Same model and same frame, so the results must be exactly equal.
    for (int i : {0, 1, 2, 0, 1})
        QVERIFY2(sameDetections(mRect->detectImg(frames[i]), expected[i], 0), qPrintable(QString::number(i)));
}

void TInferKitRectTest::inferSizeBounds_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("taken");
    QTest::newRow("smallest") << 256 << true;
    QTest::newRow("default") << 416 << true;
    QTest::newRow("640") << 640 << true;
    QTest::newRow("largest") << 1280 << true;
    // 224 and 1312 are multiples of 32 one step outside the range, so they fail on range alone;
    // 500 is within it and fails only as 15.625 times 32.
    QTest::newRow("below") << 224 << false;
    QTest::newRow("above") << 1312 << false;
    QTest::newRow("not a multiple of 32") << 500 << false;
    QTest::newRow("zero") << 0 << false;
    QTest::newRow("negative") << -416 << false;
}

void TInferKitRectTest::inferSizeBounds() {
    QFETCH(int, size);
    QFETCH(bool, taken);
    QCOMPARE(isValidInferSize(size), taken);
    ONNX_Net net(freeModelPath().toStdString());
    // 320 is neither the default nor a size in the table, so a refused size is shown to leave the
    // current one rather than reset it.
    QVERIFY(net.setInferSize(320));
    QCOMPARE(net.setInferSize(size), taken);
    QCOMPARE(net.inferSize(), taken ? size : 320);
}

void TInferKitRectTest::largerInferSizeKeepsFramePixels() {
    // At 640 the input is 640 x 384: other boxes, but in the same frame pixels.
    const std::vector<TDetectRes> at416 = mRect->detectImg(mClipFrame);
    mRect->setInferSize(640);
    const std::vector<TDetectRes> at640 = mRect->detectImg(mClipFrame);
    // Put back before the checks, since a failing QVERIFY returns at once and would leave later
    // tests at 640.
    mRect->setInferSize(kInferSizeDefault);
    QVERIFY(!at416.empty());
    QVERIFY(!sameDetections(at416, at640, 1e-3));
    std::vector<TDetectRes> confident;
    // Detections near the threshold may come and go between sizes, so only clear ones must be
    // found again.
    std::copy_if(at416.begin(), at416.end(), std::back_inserter(confident),
                 [](const TDetectRes& res) { return res.score > 0.6; });
    QVERIFY(!confident.empty());
    // 1920 to 640 is a scale of a third: boxes left in input pixels would have a ninth of the area
    // and an IoU of at most 1 / 9, far below kMatchIoU.
    QCOMPARE(matched(confident, at640), int(confident.size()));
}

void TInferKitRectTest::fixedModelIgnoresInferSize() {
    const std::vector<TDetectRes> before = mSquare->detectImg(mClipFrame);
    QVERIFY(mSquare->setInferSize(640));
    const std::vector<TDetectRes> after = mSquare->detectImg(mClipFrame);
    mSquare->setInferSize(kInferSizeDefault);
    QVERIFY(!before.empty());
    QVERIFY(sameDetections(before, after, 0));
}

QTEST_GUILESS_MAIN(TInferKitRectTest)
#include "tst_InferKitRect.moc"

// ONNX_Net through the real runtime: the shipped model on real pictures, boxes in frame
// pixels, the threshold, pixel types, load failures, and tiny fixed-answer models for the
// class rule.

#include "OnnxTestModel.h"

#include <InferKit.h>
#include <TestSupport.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Runs ONNX_Net on pictures, converted frames and generated models, and compares the detections
// with known boxes or with a second pass. One detector, loaded in initTestCase, is shared by the
// tests on the shipped model. Its threshold carries over from test to test, so each of them sets
// its own before detecting. The load failure and class rule tests write small models into a
// temporary folder and build their own detectors, as does the threading test with the shipped
// model. The anonymous namespace holds the box comparison and the builder of fixed answers.
constexpr double kDefaultThreshold = 0.3;
constexpr double kLowestThreshold = 0.1; // the lowest the monitor ever sets
// The rows are the cells of three grids, at strides 8, 16 and 32: 8 x 8 + 4 x 4 + 2 x 2 = 84.
constexpr int kTinySide = 64;            // input side of the fixed-answer models: 84 rows

QString picturePath(const QString& name) {
    return zkvtest::mediaPath("pictures/" + name);
}

// Yields 8-bit BGR with three channels whatever the file holds; a file that cannot be read gives
// an empty Mat, not an exception.
cv::Mat readPicture(const QString& name) {
    return cv::imread(picturePath(name).toStdString(), cv::IMREAD_COLOR);
}

// Sorted by name, so the data rows and the first four pictures taken by the threading test keep a
// stable order.
QStringList pictures(const QString& pattern) {
    return QDir(zkvtest::mediaPath("pictures")).entryList({pattern}, QDir::Files, QDir::Name);
}

QRectF rectOf(const TDetectRes& res) {
    return QRectF(res.box.x, res.box.y, res.box.width, res.box.height);
}

// Shared area over united area: 1 for equal boxes, 0 for disjoint ones. Two 10 x 10 boxes shifted
// by 5 along one axis give 50 / 150 = 0.33. Two boxes without area give 0 / 0, a NaN, which fails
// the "greater than" checks of the callers.
double iou(const QRectF& a, const QRectF& b) {
    const QRectF overlap = a.intersected(b);
    const double shared = overlap.width() * overlap.height();
    return shared / (a.width() * a.height() + b.width() * b.height() - shared);
}

// Scores are compared without tolerance, which suits two passes over the same frame, not over a
// rescaled or converted one.
bool sameDetection(const TDetectRes& a, const TDetectRes& b) {
    return a.classId == b.classId && a.score == b.score && rectOf(a) == rectOf(b);
}

// The answer of a fixed-answer model: every row empty but the given ones.
struct TAnswer {
    // Must stay declared before values: members are initialised in declaration order, and the size
    // of values is computed from columns.
    int columns;
    std::vector<float> values;
    explicit TAnswer(int classCount) : columns(5 + classCount), values(size_t(84) * columns, 0.0f) {}
    // Row of cell (x, y) of the stride-8 grid (8 x 8 cells on a 64 input).
    void set(int cellX, int cellY, std::vector<float> content) {
        // The stride-8 cells come first in the answer, row by row: cell (1, 2) is row 2 * 8 + 1 =
        // 17 and, with 7 columns, starts at value 119. Content shorter than a row leaves the
        // remaining class scores at 0; longer content would run into the next row.
        std::copy(content.begin(), content.end(), values.begin() + size_t(cellY * 8 + cellX) * columns);
    }
};

} // namespace

class TInferKitDetectorTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void personsFound_data();
    void personsFound();
    void nothingInEmptyPictures_data();
    void nothingInEmptyPictures();
    void boxLiesOnThePerson();
    void boxesFollowFrameScale_data();
    void boxesFollowFrameScale();
    void boxesFollowFramePlacement();
    void higherThresholdGivesSubset();
    void pixelTypes_data();
    void pixelTypes();
    void unusableFramesFail();
    void loadFailures_data();
    void loadFailures();
    void detectorsOfOneModelRunSideBySide();
    void classRuleThroughRuntime_data();
    void classRuleThroughRuntime();

private:
    QString writeModel(const QString& name, const QByteArray& content);

    // Shared by the tests, so the threshold and the last error outlive a single test function.
    std::unique_ptr<ONNX_Net> mNet;
    // Holds the generated models and is removed with its content when the test object is
    // destroyed.
    QTemporaryDir mDir;
};

// A failure here makes Qt Test skip the test functions, so they may rely on a loaded detector and
// a usable folder. The picture check matters because an empty list would leave the data-driven
// tests without rows.
void TInferKitDetectorTest::initTestCase() {
    QVERIFY(mDir.isValid());
    QVERIFY(zkvOrtApi() != nullptr);
    mNet = std::make_unique<ONNX_Net>(zkvtest::modelPath().toStdString());
    QVERIFY2(mNet->isLoaded(), mNet->lastError().c_str());
    QVERIFY(mNet->lastError().empty());
    QVERIFY(!pictures("person_*.jpg").isEmpty() && !pictures("empty_*.jpg").isEmpty());
}

// Returns an empty path when writing fails; loadFailures checks for that, so a failed write cannot
// pass as the expected load error.
QString TInferKitDetectorTest::writeModel(const QString& name, const QByteArray& content) {
    const QString path = mDir.filePath(name);
    return onnxtest::writeFile(path, content) ? path : QString();
}

void TInferKitDetectorTest::personsFound_data() {
    QTest::addColumn<QString>("picture");
    for (const QString& name : pictures("person_*.jpg"))
        QTest::newRow(qPrintable(name)) << name;
}

void TInferKitDetectorTest::personsFound() {
    QFETCH(QString, picture);
    const cv::Mat frame = readPicture(picture);
    QVERIFY(!frame.empty());
    mNet->setConfThresh(kDefaultThreshold);
    const std::vector<TDetectRes> found = mNet->detectImg(frame);
    QVERIFY(!found.empty());
    for (size_t i = 0; i < found.size(); ++i) {
        QCOMPARE(found[i].classId, 0); // an 80-class model reports persons only
        QVERIFY(found[i].score >= kDefaultThreshold && found[i].score <= 1.0);
        QVERIFY(found[i].box.width > 0 && found[i].box.height > 0);
        // Detections come best score first; the check of front() after the loop relies on this
        // order.
        if (i > 0) QVERIFY(found[i].score <= found[i - 1].score);
    }
    // Every person found is a confident one on these pictures.
    QVERIFY(found.front().score > 0.6);
}

void TInferKitDetectorTest::nothingInEmptyPictures_data() {
    QTest::addColumn<QString>("picture");
    for (const QString& name : pictures("empty_*.jpg"))
        QTest::newRow(qPrintable(name)) << name;
}

void TInferKitDetectorTest::nothingInEmptyPictures() {
    QFETCH(QString, picture);
    mNet->setConfThresh(kLowestThreshold);
    QVERIFY(mNet->detectImg(readPicture(picture)).empty());
}

void TInferKitDetectorTest::boxLiesOnThePerson() {
    // The skier of this picture spans about x 270..505, y 40..395.
    mNet->setConfThresh(kDefaultThreshold);
    const std::vector<TDetectRes> found = mNet->detectImg(readPicture("person_0785.jpg"));
    QCOMPARE(int(found.size()), 1);
    const QRectF box = rectOf(found[0]);
    // The reference is given as x, y, width, height: 505 - 270 = 235 and 395 - 40 = 355. On
    // failure the message shows the box that was found.
    QVERIFY2(
        iou(box, QRectF(270, 40, 235, 355)) > 0.75,
        qPrintable(QString("box %1 %2 %3 %4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
}

void TInferKitDetectorTest::boxesFollowFrameScale_data() {
    QTest::addColumn<QString>("picture");
    QTest::addColumn<double>("scale");
    QTest::newRow("one person, twice as large") << "person_0785.jpg" << 2.0;
    QTest::newRow("two persons, three times as large") << "person_0872.jpg" << 3.0;
    QTest::newRow("one person, 0.8") << "person_0785.jpg" << 0.8;
}

void TInferKitDetectorTest::boxesFollowFrameScale() {
    QFETCH(QString, picture);
    QFETCH(double, scale);
    const cv::Mat frame = readPicture(picture);
    cv::Mat scaled;
    cv::resize(frame, scaled, cv::Size(), scale, scale, cv::INTER_LINEAR);
    // A detection scoring close to the threshold could pass in one size and not in the other,
    // which would break the count comparison below.
    mNet->setConfThresh(0.5);
    const std::vector<TDetectRes> original = mNet->detectImg(frame);
    const std::vector<TDetectRes> larger = mNet->detectImg(scaled);
    QVERIFY(!original.empty());
    // The loop pairs detections by index, so the counts must match first, and the order by score
    // must survive the rescaling.
    QCOMPARE(larger.size(), original.size());
    for (size_t i = 0; i < original.size(); ++i) {
        const QRectF expected(original[i].box.x * scale, original[i].box.y * scale,
                              original[i].box.width * scale, original[i].box.height * scale);
        QVERIFY2(iou(rectOf(larger[i]), expected) > 0.9, qPrintable(QString("detection %1").arg(i)));
    }
}

void TInferKitDetectorTest::boxesFollowFramePlacement() {
    // The same picture placed at (100, 50) of a larger grey frame of another aspect.
    const cv::Mat frame = readPicture("person_0785.jpg");
    // With 100 more columns and 300 more rows, the picture ends flush with the right edge and has
    // 50 grey rows above and 250 below. The new aspect changes the ratio by which the frame is
    // fitted to the input.
    cv::Mat larger(frame.rows + 300, frame.cols + 100, CV_8UC3, cv::Scalar(114, 114, 114));
    // The view shares the pixels of the larger frame and has the size and type of the picture, so
    // the copy lands inside that frame.
    frame.copyTo(larger(cv::Rect(100, 50, frame.cols, frame.rows)));
    mNet->setConfThresh(0.5);
    const std::vector<TDetectRes> alone = mNet->detectImg(frame);
    const std::vector<TDetectRes> placed = mNet->detectImg(larger);
    QCOMPARE(int(alone.size()), 1);
    QCOMPARE(int(placed.size()), 1);
    // Moving the box back by the placement offset brings both boxes into the coordinates of the
    // picture alone.
    QVERIFY(iou(rectOf(placed[0]).translated(-100, -50), rectOf(alone[0])) > 0.9);
}

void TInferKitDetectorTest::higherThresholdGivesSubset() {
    const cv::Mat frame = readPicture("person_1000.jpg");
    mNet->setConfThresh(kLowestThreshold);
    const std::vector<TDetectRes> low = mNet->detectImg(frame);
    mNet->setConfThresh(0.6);
    QCOMPARE(mNet->confThresh(), 0.6);
    const std::vector<TDetectRes> high = mNet->detectImg(frame);
    QVERIFY(!high.empty());
    // Needs a picture with at least one detection between 0.1 and 0.6; otherwise both passes would
    // give the same count.
    QVERIFY(high.size() < low.size());
    for (const TDetectRes& res : high) {
        QVERIFY(res.score >= 0.6);
        QVERIFY(
            std::any_of(low.begin(), low.end(), [&](const TDetectRes& l) { return sameDetection(l, res); }));
    }
    // The loop above shows that the high threshold adds nothing; this count shows that it also
    // loses nothing that scored 0.6 or more in the low pass.
    const auto aboveHigh =
        std::count_if(low.begin(), low.end(), [](const TDetectRes& l) { return l.score >= 0.6; });
    QCOMPARE(size_t(aboveHigh), high.size());
}

void TInferKitDetectorTest::pixelTypes_data() {
    QTest::addColumn<int>("conversion"); // -1: a view into a larger frame
    QTest::newRow("grey") << int(cv::COLOR_BGR2GRAY);
    QTest::newRow("BGRA") << int(cv::COLOR_BGR2BGRA);
    QTest::newRow("view, not continuous") << -1;
}

void TInferKitDetectorTest::pixelTypes() {
    QFETCH(int, conversion);
    const cv::Mat frame = readPicture("person_0785.jpg");
    cv::Mat other;
    cv::Mat holder;
    // The marker has to be negative: COLOR_BGR2BGRA has the value 0, so a test for zero or less
    // would send the BGRA row into this branch.
    if (conversion < 0) {
        // The border makes each row of the holder 60 pixels wider than the view. Code that reads
        // the view as one unbroken block would take in border pixels and shift the picture.
        cv::copyMakeBorder(frame, holder, 10, 10, 30, 30, cv::BORDER_CONSTANT);
        other = holder(cv::Rect(30, 10, frame.cols, frame.rows));
        QVERIFY(!other.isContinuous());
    } else {
        cv::cvtColor(frame, other, conversion);
    }
    mNet->setConfThresh(0.5);
    const std::vector<TDetectRes> expected = mNet->detectImg(frame);
    const std::vector<TDetectRes> found = mNet->detectImg(other);
    QCOMPARE(found.size(), expected.size());
    // Grey loses the colours the network sees, so its box may differ a little.
    QVERIFY(iou(rectOf(found[0]), rectOf(expected[0])) > 0.8);
}

void TInferKitDetectorTest::unusableFramesFail() {
    zkvtest::LogCapture log;
    mNet->setConfThresh(kLowestThreshold);
    QVERIFY(mNet->detectImg(cv::Mat()).empty());
    QVERIFY(mNet->lastDetectFailed());
    QCOMPARE(mNet->lastError(), std::string("empty frame"));
    QVERIFY(mNet->detectImg(cv::Mat(480, 640, CV_16UC3, cv::Scalar::all(1000))).empty());
    QVERIFY(mNet->detectImg(cv::Mat(480, 640, CV_32FC3, cv::Scalar::all(0.5))).empty());
    QVERIFY(mNet->lastDetectFailed());
    QVERIFY(QString::fromStdString(mNet->lastError()).contains("32FC3"));
    // Three failures in a row with different causes give three entries, so a new error is logged
    // even when the call before it failed too.
    QCOMPARE(log.texts(zkv::LK_DEBUG).size(), 3);
    // A repeated failure is logged once; after a good frame it is logged again.
    mNet->detectImg(cv::Mat(480, 640, CV_32FC3, cv::Scalar::all(0.5)));
    QCOMPARE(log.texts(zkv::LK_DEBUG).size(), 3);
    // The successful pass clears the failed flag and ends the run of repeats, which is why the
    // same 32FC3 error adds a fourth entry below.
    QVERIFY(!mNet->detectImg(readPicture("person_0785.jpg")).empty());
    QVERIFY(!mNet->lastDetectFailed());
    mNet->detectImg(cv::Mat(480, 640, CV_32FC3, cv::Scalar::all(0.5)));
    QCOMPARE(log.texts(zkv::LK_DEBUG).size(), 4);
}

void TInferKitDetectorTest::loadFailures_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason"); // part of the error text
    QTest::newRow("missing file") << mDir.filePath("nothing-here.onnx") << "nothing-here.onnx";
    QTest::newRow("empty file") << writeModel("empty.onnx", QByteArray()) << "empty.onnx";
    QTest::newRow("corrupt file") << writeModel("corrupt.onnx", QByteArray(4096, '\x9c')) << "corrupt.onnx";
    // The first 200 bytes of a model that is otherwise well formed, so parsing starts on real
    // content and then runs out of data.
    QTest::newRow("truncated model")
        << writeModel("truncated.onnx",
                      onnxtest::constantModel(kTinySide, 84, 7, std::vector<float>(84 * 7)).left(200))
        << "truncated.onnx";
    QTest::newRow("folder") << mDir.path() << mDir.path();
    // A 64 input needs 84 rows; 80 rows cannot be matched to its grid cells.
    QTest::newRow("output rows do not fit the input")
        << writeModel("rows.onnx", onnxtest::constantModel(kTinySide, 80, 7, std::vector<float>(80 * 7)))
        << "output 1 x 80 x 7";
    // Free input: the output must follow the grid of the input, here 416 x 256.
    QTest::newRow("free input, fixed output rows")
        << writeModel("free.onnx", onnxtest::constantModel(0, 84, 7, std::vector<float>(84 * 7)))
        << "output 1 x 84 x 7 is not 1 x 2184";
    // The row count is right here, but four box values and the objectness use up the 5 columns,
    // leaving none for a class.
    QTest::newRow("no class scores") << writeModel("columns.onnx",
                                                   onnxtest::constantModel(kTinySide, 84, 5,
                                                                           std::vector<float>(84 * 5)))
                                     << "output 1 x 84 x 5";
}

void TInferKitDetectorTest::loadFailures() {
    QFETCH(QString, path);
    QFETCH(QString, reason);
    QVERIFY(!path.isEmpty());
    // Must exist before the detector is built, because the load error is logged during
    // construction.
    zkvtest::LogCapture log;
    ONNX_Net net(path.toStdString());
    QVERIFY(!net.isLoaded());
    const QString error = QString::fromStdString(net.lastError());
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(log.texts(zkv::LK_DEBUG).size(), 1);
    QVERIFY(log.texts(zkv::LK_DEBUG).front().contains(reason));
    net.setConfThresh(kLowestThreshold);
    // A detector that did not load can still be called: it returns no detections, sets the failed
    // flag and keeps the load error as the reason. checkInferSize below gives that same reason.
    QVERIFY(net.detectImg(readPicture("person_0785.jpg")).empty());
    QVERIFY(net.lastDetectFailed());
    QCOMPARE(QString::fromStdString(net.lastError()), error);
    std::string why;
    QVERIFY(!net.checkInferSize(kInferSizeDefault, why));
    QCOMPARE(QString::fromStdString(why), error);
}

// Detectors of one model file share its session but not their buffers or thresholds: run on
// four threads at once, each gives what it gives alone.
void TInferKitDetectorTest::detectorsOfOneModelRunSideBySide() {
    const QStringList names = pictures("person_*.jpg").mid(0, 4);
    QCOMPARE(names.size(), 4);
    const double thresholds[4] = {0.3, 0.5, 0.7, kLowestThreshold};
    std::vector<std::unique_ptr<ONNX_Net>> nets;
    std::vector<cv::Mat> frames;
    std::vector<std::vector<TDetectRes>> alone;
    for (int i = 0; i < 4; ++i) {
        nets.push_back(std::make_unique<ONNX_Net>(zkvtest::modelPath().toStdString()));
        QVERIFY(nets.back()->isLoaded());
        nets.back()->setConfThresh(thresholds[i]);
        // Different sizes, so the threads' inputs differ in shape as well.
        cv::Mat frame;
        cv::resize(readPicture(names[i]), frame, cv::Size(), 1.0 - 0.15 * i, 1.0 - 0.15 * i);
        frames.push_back(frame);
        // The reference results are taken one detector after another, before a thread starts.
        alone.push_back(nets.back()->detectImg(frame));
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while threads run; the rest is
    // captured by reference, so the vectors must outlive the threads. No QVERIFY may stand between
    // here and the joins: its early return would destroy joinable threads and end the process.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 5; ++round) {
                const std::vector<TDetectRes> now = nets[i]->detectImg(frames[i]);
                // Differences are counted in an atomic and checked after the joins, since a
                // failing QVERIFY in here would only leave the lambda.
                if (now.size() != alone[i].size()) ++mismatches;
                // Stops at the shorter list, so a differing count is recorded without reading past
                // the end.
                for (size_t k = 0; k < std::min(now.size(), alone[i].size()); ++k)
                    if (rectOf(now[k]) != rectOf(alone[i][k]) || now[k].score != alone[i][k].score)
                        ++mismatches;
            }
        });
    for (std::thread& t : threads)
        t.join();
    QCOMPARE(mismatches.load(), 0);
    QVERIFY(alone[2].size() <= alone[3].size()); // thresholds stayed each detector's own
}

void TInferKitDetectorTest::classRuleThroughRuntime_data() {
    QTest::addColumn<int>("classCount");
    QTest::addColumn<QVector<int>>("classes"); // reported classes, best score first
    // Cell (1, 2): person 0.9 x 0.9; cell (6, 6): best class 1 at 0.8 x 0.9; cell (3, 3):
    // objectness below every threshold.
    QTest::newRow("two classes: person and cut") << 2 << QVector<int>{0, 1};
    // The cell whose best class is 1 is dropped here, not reported as a person.
    QTest::newRow("80 classes: persons only") << 80 << QVector<int>{0};
}

void TInferKitDetectorTest::classRuleThroughRuntime() {
    QFETCH(int, classCount);
    QFETCH(QVector<int>, classes);
    TAnswer answer(classCount);
    const float logTwo = float(std::log(2.0));
    // Values are centre offsets, logarithms of the size, objectness, then class scores. In
    // stride-8 units the centre is (1 + 0.5) * 8 = 12 and (2 + 0.5) * 8 = 20, and the side is
    // exp(log 2) * 8 = 16.
    answer.set(1, 2, {0.5f, 0.5f, logTwo, logTwo, 0.9f, 0.9f});   // centre (12, 20), 16 x 16
    answer.set(6, 6, {0.0f, 0.0f, 0.0f, 0.0f, 0.8f, 0.1f, 0.9f}); // centre (48, 48), 8 x 8
    // Scores 0.05 * 1.0 = 0.05, below the 0.1 set further down, so even a perfect class score does
    // not get it reported.
    answer.set(3, 3, {0.0f, 0.0f, 0.0f, 0.0f, 0.05f, 1.0f});
    // The class count in the name keeps the two data rows from writing to the same file.
    const QString path = writeModel(QString("answer%1.onnx").arg(classCount),
                                    onnxtest::constantModel(kTinySide, 84, answer.columns, answer.values));
    ONNX_Net net(path.toStdString());
    QVERIFY2(net.isLoaded(), net.lastError().c_str());
    net.setConfThresh(kLowestThreshold);

    // A 640 x 320 frame: ratio 0.1, so frame boxes are ten times the input boxes.
    const std::vector<TDetectRes> found = net.detectImg(cv::Mat(320, 640, CV_8UC3, cv::Scalar(1, 2, 3)));
    QCOMPARE(int(found.size()), classes.size());
    for (int i = 0; i < classes.size(); ++i)
        QCOMPARE(found[i].classId, classes[i]);
    // The score is objectness times class score, 0.9 * 0.9; the tolerance absorbs float rounding.
    QVERIFY(std::abs(found[0].score - 0.81) < 1e-6);
    // Centre (12, 20) and side 16 give the input corner (4, 12), in the frame (40, 120). No offset
    // is added, so the picture sits at the top left of the input, with the padding to the right or
    // below.
    QVERIFY(iou(rectOf(found[0]), QRectF(40, 120, 160, 160)) > 0.999);
    if (classes.size() > 1) {
        QVERIFY(std::abs(found[1].score - 0.72) < 1e-6);
        // Input corner (44, 44) times ten. This box lies below the 320 rows of the frame and is
        // still expected whole, so clipping boxes to the frame would break this check.
        QVERIFY(iou(rectOf(found[1]), QRectF(440, 440, 80, 80)) > 0.999);
    }
}

QTEST_GUILESS_MAIN(TInferKitDetectorTest)
#include "tst_InferKitDetector.moc"

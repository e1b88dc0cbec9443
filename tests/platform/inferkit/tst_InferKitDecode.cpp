// Decoding of YOLOX output, the class rule, merging of overlapping boxes and the letterbox,
// on synthetic data with known answers.

#include <Letterbox.h>
#include <YoloxDecode.h>

#include <QtTest>

#include <cmath>

using namespace inferkit;

namespace {

// A multiple of 32, the largest stride, so all three grids divide the side evenly.
constexpr int kSide = 64; // rows: 8 x 8 (stride 8) + 4 x 4 (16) + 2 x 2 (32) = 84

// A zeroed output whose rows can be set one by one.
struct TSyntheticOutput {
    // Four box values, the objectness, then one score per class: 85 for 80 classes.
    int columns;
    int width;
    int height;
    // Must stay declared after columns, width and height: members are initialised in declaration
    // order, and the size of this buffer is worked out with columns.
    std::vector<float> values;
    explicit TSyntheticOutput(int classCount, int inputWidth = kSide, int inputHeight = kSide)
        : columns(5 + classCount), width(inputWidth), height(inputHeight),
          values(size_t(yoloxRowCount(inputWidth, inputHeight)) * columns, 0.0f) {}

    // Row of a grid cell: strideIndex 0, 1, 2 for strides 8, 16, 32.
    float* row(int strideIndex, int cellX, int cellY) {
        // Counts the rows of all finer grids, which come first in the output. For 64 x 64, stride
        // 16 starts at row 64 and stride 32 at row 64 + 16 = 80.
        int first = 0;
        for (int i = 0; i < strideIndex; ++i)
            first += (width >> (3 + i)) * (height >> (3 + i));
        // Cells run left to right, then down. Cell (2, 2) of stride 16 is row 64 + 2 * 4 + 2 = 74.
        return values.data() + size_t(first + cellY * (width >> (3 + strideIndex)) + cellX) * columns;
    }
    // Writes the leading columns and leaves the rest of the row as it was; content must not be
    // longer than columns.
    void set(int strideIndex, int cellX, int cellY, std::vector<float> content) {
        std::copy(content.begin(), content.end(), row(strideIndex, cellX, cellY));
    }
    // The view borrows the buffer, so it is valid only while this object lives. Tests may change
    // the view's rows and columns without touching the data.
    TYoloxOutput view() const {
        TYoloxOutput out;
        out.data = values.data();
        out.rows = yoloxRowCount(width, height);
        out.columns = columns;
        out.inputWidth = width;
        out.inputHeight = height;
        return out;
    }
};

// The one detection a single person row of score 0.9 x 0.8 gives, with its box.
void checkSinglePerson(const std::vector<TDetectRes>& found, const QRectF& box) {
    // Must come first: on a wrong count QCOMPARE returns, so found[0] is never read from an empty
    // vector. It leaves this helper only; the calling test is marked as failed but goes on.
    QCOMPARE(int(found.size()), 1);
    QCOMPARE(found[0].classId, 0);
    // 0.9f and 0.8f are not exact, so neither is their product; hence the tolerance.
    QVERIFY(std::abs(found[0].score - 0.72) < 1e-6);
    // The sizes come from the exponential of a float logarithm, so the box is compared within a
    // ten-thousandth of a pixel.
    QVERIFY2(std::abs(found[0].box.x - box.x()) < 1e-4 && std::abs(found[0].box.y - box.y()) < 1e-4 &&
                 std::abs(found[0].box.width - box.width()) < 1e-4 &&
                 std::abs(found[0].box.height - box.height()) < 1e-4,
             qPrintable(QString("got %1 %2 %3 %4")
                            .arg(found[0].box.x)
                            .arg(found[0].box.y)
                            .arg(found[0].box.width)
                            .arg(found[0].box.height)));
}

TDetectRes detection(int classId, double score, double x, double y, double width, double height) {
    TDetectRes res;
    res.classId = classId;
    res.score = score;
    // x and y are the top left corner, not the centre that the network's rows describe.
    res.box = {x, y, width, height};
    return res;
}

} // namespace

class TInferKitDecodeTest : public QObject {
    Q_OBJECT
private slots:
    void rowCount_data();
    void rowCount();
    void boxGeometry_data();
    void boxGeometry();
    void rectangularGrid_data();
    void rectangularGrid();
    void scoreThreshold_data();
    void scoreThreshold();
    void classRule_data();
    void classRule();
    void mismatchedOutputGivesNothing();
    void iou_data();
    void iou();
    void suppression();
    void letterboxLayout();
    void letterboxRepadsOnSizeChange();
    void fittedInputSize_data();
    void fittedInputSize();
    void letterboxOnFittedInput();
};

// One row for each cell of the three grids. 416 gives 52 * 52 + 26 * 26 + 13 * 13 = 2704 + 676 +
// 169 = 3549.
void TInferKitDecodeTest::rowCount_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("rows");
    QTest::newRow("416") << 416 << 416 << 3549;
    QTest::newRow("640") << 640 << 640 << 8400;
    QTest::newRow("64") << 64 << 64 << 84;
    // 80 x 40 + 40 x 20 + 20 x 10 = 3200 + 800 + 200.
    QTest::newRow("640x320") << 640 << 320 << 4200;
    QTest::newRow("416x256") << 416 << 256 << 2184; // 52 x 32 + 26 x 16 + 13 x 8
    // Swapping the sides must not change the count.
    QTest::newRow("256x416") << 256 << 416 << 2184;
}

void TInferKitDecodeTest::rowCount() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, rows);
    QCOMPARE(yoloxRowCount(width, height), rows);
}

// A centre is (offset + cell) * stride and a size is exp(value) * stride. The corner is the centre
// less half the size, and everything is then divided by ratio. The first row: 28 - 16 / 2 = 20 and
// 42 - 8 / 2 = 38.
void TInferKitDecodeTest::boxGeometry_data() {
    QTest::addColumn<int>("strideIndex");
    QTest::addColumn<int>("cellX");
    QTest::addColumn<int>("cellY");
    QTest::addColumn<QVector<float>>("rowHead"); // dx, dy, log w, log h
    // Input pixels per frame pixel, as TLetterbox::apply returns it; 0.5 means the frame is twice
    // the input size.
    QTest::addColumn<double>("ratio");
    // Not clipped to the frame: the row that reaches outside expects x = (16 - 32) / 0.25 = -64.
    QTest::addColumn<QRectF>("box"); // in frame pixels
    // centre (0.5 + 3) * 8 = 28, (0.25 + 5) * 8 = 42; size 16 x 8 in input pixels.
    QTest::newRow("stride 8, ratio 1")
        << 0 << 3 << 5 << QVector<float>{0.5f, 0.25f, float(std::log(2.0)), 0.0f} << 1.0
        << QRectF(20, 38, 16, 8);
    // The same box on a frame twice the input size.
    QTest::newRow("stride 8, ratio 0.5")
        << 0 << 3 << 5 << QVector<float>{0.5f, 0.25f, float(std::log(2.0)), 0.0f} << 0.5
        << QRectF(40, 76, 32, 16);
    // centre (0 + 1) * 16 = 16, (1 + 2) * 16 = 48; 64 x 32 reaches outside the input.
    QTest::newRow("stride 16, outside")
        << 1 << 1 << 2 << QVector<float>{0.0f, 1.0f, float(std::log(4.0)), float(std::log(2.0))} << 0.25
        << QRectF(-64, 128, 256, 128);
    // centre (0.5 + 1) * 32 = 48 in both; 32 x 32.
    QTest::newRow("stride 32, last cell")
        << 2 << 1 << 1 << QVector<float>{0.5f, 0.5f, 0.0f, 0.0f} << 2.0 << QRectF(16, 16, 16, 16);
}

void TInferKitDecodeTest::boxGeometry() {
    QFETCH(int, strideIndex);
    QFETCH(int, cellX);
    QFETCH(int, cellY);
    QFETCH(QVector<float>, rowHead);
    QFETCH(double, ratio);
    QFETCH(QRectF, box);
    // All other rows stay zero, so their objectness of 0 keeps them out of the result.
    TSyntheticOutput out(80);
    std::vector<float> content(rowHead.begin(), rowHead.end());
    content.push_back(0.9f); // objectness
    content.push_back(0.8f); // person
    out.set(strideIndex, cellX, cellY, content);

    // The score 0.9 * 0.8 = 0.72 is above the threshold 0.5, so only the geometry is in question
    // here.
    checkSinglePerson(decodeYolox(out.view(), ratio, 0.5), box);
}

// Unequal sides reveal a grid whose width and height are swapped. Row 13 is cell (1, 1) in the 12
// columns of the wide input, but cell (5, 1) in the 8 columns of the tall one.
void TInferKitDecodeTest::rectangularGrid_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // Given as a plain index and not through TSyntheticOutput::row, so the expected order of the
    // cells does not rest on that helper.
    QTest::addColumn<int>("rowIndex");           // counted over the whole output
    QTest::addColumn<QVector<float>>("rowHead"); // dx, dy, log w, log h
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QRectF>("box"); // in frame pixels
    // The network gives sizes as logarithms, so this value doubles a side: 16 at stride 8.
    const float logTwo = float(std::log(2.0));
    // 96 x 64: grids 12 x 8 (rows 0-95), 6 x 4 (96-119), 3 x 2 (120-125).
    // Row 13: stride 8, cell (1, 1); centre (12, 12), 8 x 8.
    QTest::newRow("wide, stride 8") << 96 << 64 << 13 << QVector<float>{0.5f, 0.5f, 0, 0} << 1.0
                                    << QRectF(8, 8, 8, 8);
    // Row 95: last cell (11, 7); centre (88, 56), 16 x 8.
    QTest::newRow("wide, stride 8, last cell")
        << 96 << 64 << 95 << QVector<float>{0, 0, logTwo, 0} << 1.0 << QRectF(80, 52, 16, 8);
    // Row 96: stride 16, cell (0, 0); centre (4, 12), 16 x 16, frame twice the input.
    QTest::newRow("wide, stride 16, first cell")
        << 96 << 64 << 96 << QVector<float>{0.25f, 0.75f, 0, 0} << 0.5 << QRectF(-8, 8, 32, 32);
    // Row 109: stride 16, cell (1, 2); centre (16, 32), 16 x 16.
    QTest::newRow("wide, stride 16") << 96 << 64 << 109 << QVector<float>{0, 0, 0, 0} << 1.0
                                     << QRectF(8, 24, 16, 16);
    // Row 125: stride 32, cell (2, 1); centre (80, 48), 64 x 32, frame half the input.
    QTest::newRow("wide, stride 32, last cell")
        << 96 << 64 << 125 << QVector<float>{0.5f, 0.5f, logTwo, 0} << 2.0 << QRectF(24, 16, 32, 16);
    // 64 x 96: grids 8 x 12 (rows 0-95), 4 x 6 (96-119), 2 x 3 (120-125).
    // Row 13: stride 8, cell (5, 1); centre (44, 12), 8 x 8.
    QTest::newRow("tall, stride 8") << 64 << 96 << 13 << QVector<float>{0.5f, 0.5f, 0, 0} << 1.0
                                    << QRectF(40, 8, 8, 8);
    // Row 117: stride 16, cell (1, 5); centre (24, 88), 16 x 32.
    QTest::newRow("tall, stride 16") << 64 << 96 << 117 << QVector<float>{0.5f, 0.5f, 0, logTwo} << 1.0
                                     << QRectF(16, 72, 16, 32);
    // Row 123: stride 32, cell (1, 1); centre (48, 48), 32 x 32.
    QTest::newRow("tall, stride 32") << 64 << 96 << 123 << QVector<float>{0.5f, 0.5f, 0, 0} << 1.0
                                     << QRectF(32, 32, 32, 32);
}

void TInferKitDecodeTest::rectangularGrid() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, rowIndex);
    QFETCH(QVector<float>, rowHead);
    QFETCH(double, ratio);
    QFETCH(QRectF, box);
    TSyntheticOutput out(80, width, height);
    // 96 + 24 + 6 = 126 for both shapes. A wrong count ends the test here, before the write below
    // could go past the buffer.
    QCOMPARE(int(out.values.size()) / out.columns, 126);
    float* row = out.values.data() + size_t(rowIndex) * out.columns;
    std::copy(rowHead.begin(), rowHead.end(), row);
    row[4] = 0.9f; // objectness
    row[5] = 0.8f; // person
    checkSinglePerson(decodeYolox(out.view(), ratio, 0.5), box);
}

void TInferKitDecodeTest::scoreThreshold_data() {
    QTest::addColumn<float>("objectness");
    QTest::addColumn<float>("classScore");
    QTest::addColumn<double>("threshold");
    QTest::addColumn<bool>("reported");
    // 0.5 * 1.0 is exact in binary, so this row tests equality itself: a score equal to the
    // threshold is reported.
    QTest::newRow("score reaches the threshold exactly") << 0.5f << 1.0f << 0.5 << true;
    QTest::newRow("score above") << 0.9f << 0.9f << 0.5 << true;
    QTest::newRow("objectness below the threshold") << 0.4f << 1.0f << 0.5 << false;
    // Each factor reaches 0.5 but the product is 0.45: the threshold applies to the product.
    QTest::newRow("product below the threshold") << 0.9f << 0.5f << 0.5 << false;
    // 0.2 * 0.6 = 0.12 passes 0.1, so no higher fixed limit may be applied on top of the caller's
    // threshold.
    QTest::newRow("low threshold") << 0.2f << 0.6f << 0.1 << true;
}

void TInferKitDecodeTest::scoreThreshold() {
    QFETCH(float, objectness);
    QFETCH(float, classScore);
    QFETCH(double, threshold);
    QFETCH(bool, reported);
    TSyntheticOutput out(80);
    // Zeros for the box are valid and give 8 x 8 pixels, since exp(0) = 1; only the score can
    // decide.
    out.set(0, 0, 0, {0, 0, 0, 0, objectness, classScore});
    QCOMPARE(!decodeYolox(out.view(), 1.0, threshold).empty(), reported);
}

// The best class of a row is chosen first and checked afterwards. Class 0 is reported for any
// class count here, class 1 only if the model has exactly two classes.
void TInferKitDecodeTest::classRule_data() {
    QTest::addColumn<int>("classCount");
    QTest::addColumn<QString>("classScores"); // "class:score ..."; the others stay 0
    QTest::addColumn<int>("reportedClass");   // -1: nothing reported
    QTest::newRow("80 classes, person best") << 80 << "0:0.9 1:0.3" << 0;
    // Person has 0.6, well above the threshold, but must not stand in for the better class that is
    // not reported.
    QTest::newRow("80 classes, bicycle best") << 80 << "0:0.6 1:0.9" << -1;
    // Class 79 sits in column 84, the last one, so the search for the best class has to reach the
    // end of the row.
    QTest::newRow("80 classes, last class best") << 80 << "0:0.6 79:0.95" << -1;
    QTest::newRow("2 classes, person") << 2 << "0:0.9 1:0.3" << 0;
    QTest::newRow("2 classes, cut") << 2 << "0:0.3 1:0.9" << 1;
    // The same scores as in the row above, with one class more: class 1 no longer counts as a cut.
    QTest::newRow("3 classes, second best") << 3 << "0:0.3 1:0.9" << -1;
    QTest::newRow("1 class") << 1 << "0:0.9" << 0;
}

void TInferKitDecodeTest::classRule() {
    QFETCH(int, classCount);
    QFETCH(QString, classScores);
    QFETCH(int, reportedClass);
    TSyntheticOutput out(classCount);
    float* row = out.row(1, 2, 2);
    // With an objectness of 1 the reported score equals the class score.
    row[4] = 1.0f;
    float reportedScore = 0;
    for (const QString& entry : classScores.split(' ')) {
        const int classId = entry.section(':', 0, 0).toInt();
        row[5 + classId] = entry.section(':', 1, 1).toFloat();
        // Taken back from the row as a float: 0.9f widened to double is not 0.9, and the
        // comparison below would notice the difference.
        if (classId == reportedClass) reportedScore = row[5 + classId];
    }

    // 0.2 is below every score in the table, so a row that gives nothing was turned down for its
    // class.
    const std::vector<TDetectRes> found = decodeYolox(out.view(), 1.0, 0.2);
    if (reportedClass < 0) {
        QVERIFY(found.empty());
    } else {
        QCOMPARE(int(found.size()), 1);
        QCOMPARE(found[0].classId, reportedClass);
        QCOMPARE(found[0].score, double(reportedScore));
    }
}

void TInferKitDecodeTest::mismatchedOutputGivesNothing() {
    TSyntheticOutput out(80);
    // A row that would be reported with score 1 in a proper view, so each empty result below means
    // the whole output was refused.
    out.set(0, 0, 0, {0, 0, 0, 0, 1.0f, 1.0f});
    TYoloxOutput view = out.view();
    // 83 rows do not fit a 64 x 64 input, which needs 84.
    view.rows -= 1;
    QVERIFY(decodeYolox(view, 1.0, 0.3).empty());
    // A fresh view undoes the changed row count, so that each refusal has one cause.
    view = out.view();
    view.columns = 5; // no class scores
    QVERIFY(decodeYolox(view, 1.0, 0.3).empty());
    // Boxes are divided by the ratio, so 0 has no usable result.
    QVERIFY(decodeYolox(out.view(), 0.0, 0.3).empty());
}

void TInferKitDecodeTest::iou_data() {
    QTest::addColumn<QRectF>("a");
    QTest::addColumn<QRectF>("b");
    QTest::addColumn<double>("iou");
    QTest::newRow("same") << QRectF(10, 10, 20, 20) << QRectF(10, 10, 20, 20) << 1.0;
    // The overlap is 10 * 10 = 100 and the union 200 + 200 - 100 = 300.
    QTest::newRow("half overlap") << QRectF(0, 0, 20, 10) << QRectF(10, 0, 20, 10) << 1.0 / 3;
    // 100 / 400: the small box adds nothing to the union.
    QTest::newRow("inside") << QRectF(0, 0, 20, 20) << QRectF(5, 5, 10, 10) << 0.25;
    // A shared edge has no area and counts as no overlap.
    QTest::newRow("touching") << QRectF(0, 0, 10, 10) << QRectF(10, 0, 10, 10) << 0.0;
    QTest::newRow("apart") << QRectF(0, 0, 10, 10) << QRectF(50, 50, 10, 10) << 0.0;
    // The overlap is 10 * 20 = 200 and the union 400 + 400 - 200 = 600; the sign of the
    // coordinates must not matter.
    QTest::newRow("negative coordinates") << QRectF(-20, -20, 20, 20) << QRectF(-10, -20, 20, 20) << 1.0 / 3;
}

void TInferKitDecodeTest::iou() {
    QFETCH(QRectF, a);
    QFETCH(QRectF, b);
    QFETCH(double, iou);
    const TDetectRes first = detection(0, 1, a.x(), a.y(), a.width(), a.height());
    const TDetectRes second = detection(0, 1, b.x(), b.y(), b.width(), b.height());
    // Checked in both orders, because the measure must be symmetric.
    QVERIFY(std::abs(boxIoU(first, second) - iou) < 1e-9);
    QVERIFY(std::abs(boxIoU(second, first) - iou) < 1e-9);
}

void TInferKitDecodeTest::suppression() {
    // Deliberately not sorted by score: the weaker box comes before the one that absorbs it. Its
    // IoU with the best person is 48 / 52 = 0.92, so kNmsIou has to lie between 0.43 and 0.92 for
    // this test to hold.
    const std::vector<TDetectRes> candidates = {
        detection(0, 0.60, 102, 100, 50, 100), // overlaps the best person: merged into it
        detection(0, 0.90, 100, 100, 50, 100), // best person
        detection(1, 0.70, 100, 100, 50, 100), // a cut on the same spot: another class, kept
        detection(0, 0.50, 300, 100, 50, 100), // another person elsewhere
        detection(0, 0.40, 120, 100, 50, 100), // IoU 30 / 70 = 0.43 with the best: kept
        detection(0, 0.30, 301, 101, 50, 100), // overlaps the other person: merged
    };
    const std::vector<TDetectRes> kept = suppressOverlaps(candidates, kNmsIou);
    QCOMPARE(int(kept.size()), 4);
    // The result is ordered by falling score across classes, so the cut stands between the
    // persons.
    const double scores[] = {0.90, 0.70, 0.50, 0.40};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(kept[i].score, scores[i]);
    // Merging keeps the stronger box unchanged: x stays 100 and is not averaged with 102.
    QCOMPARE(kept[0].box.x, 100.0);
    QCOMPARE(kept[1].classId, 1);
    QCOMPARE(kept[2].box.x, 300.0);
    QVERIFY(suppressOverlaps({}, kNmsIou).empty());
}

void TInferKitDecodeTest::letterboxLayout() {
    // 200 x 100 frame: blue left half, red right half; scaled by 0.32 to 64 x 32.
    cv::Mat frame(100, 200, CV_8UC3, cv::Scalar(200, 10, 0));
    frame(cv::Rect(100, 0, 100, 100)).setTo(cv::Scalar(0, 20, 250));
    // No pixel has the value -1, so a place that apply did not write stands out.
    std::vector<float> planes(3 * kSide * kSide, -1.0f);
    TLetterbox letterbox;
    // The ratio is the smaller of 64 / 200 and 64 / 100, so that the whole frame fits.
    QCOMPARE(letterbox.apply(frame, planes.data(), kSide, kSide), 0.32);

    const auto at = [&](int channel, int x, int y) {
        // The planes lie one after another: channel * 4096 + y * 64 + x.
        return planes[size_t(channel) * kSide * kSide + y * kSide + x];
    };
    // The sample points keep away from x = 32, where the scaled halves meet and resizing may mix
    // the colours.
    QCOMPARE(at(0, 5, 5), 200.0f); // B, G, R planes in that order
    QCOMPARE(at(1, 5, 5), 10.0f);
    QCOMPARE(at(2, 5, 5), 0.0f);
    QCOMPARE(at(0, 60, 20), 0.0f);
    QCOMPARE(at(1, 60, 20), 20.0f);
    QCOMPARE(at(2, 60, 20), 250.0f);
    for (int channel = 0; channel < 3; ++channel) {
        // The last pixel of the picture, which fills rows 0 to 31.
        QCOMPARE(at(channel, 63, 31), channel == 0 ? 0.0f : channel == 1 ? 20.0f : 250.0f);
        // The picture starts at the top left and all padding is below or to the right, so decoding
        // needs the ratio but no offset.
        QCOMPARE(at(channel, 0, 32), kLetterboxPad); // below the picture
        QCOMPARE(at(channel, 63, 63), kLetterboxPad);
    }
}

void TInferKitDecodeTest::letterboxRepadsOnSizeChange() {
    std::vector<float> planes(3 * kSide * kSide, -1.0f);
    // The same object and buffer serve all three calls: the test is about what one call leaves
    // behind for the next.
    TLetterbox letterbox;
    // A square frame fills the whole input; a wide one afterwards must leave pad, not the
    // square frame's pixels, below it.
    letterbox.apply(cv::Mat(128, 128, CV_8UC3, cv::Scalar(1, 2, 3)), planes.data(), kSide, kSide);
    // The bottom left pixel of the first plane, showing that the square picture did reach the last
    // row.
    QCOMPARE(planes[63 * kSide], 1.0f);
    QCOMPARE(letterbox.apply(cv::Mat(32, 128, CV_8UC3, cv::Scalar(7, 8, 9)), planes.data(), kSide, kSide),
             0.5);
    // 128 x 32 is halved to 64 x 16, so row 15 is the last one with picture and row 16 the first
    // with pad.
    QCOMPARE(planes[15 * kSide + 63], 7.0f);
    for (int channel = 0; channel < 3; ++channel)
        QCOMPARE(planes[size_t(channel) * kSide * kSide + 16 * kSide], kLetterboxPad);
    // A frame exactly the input width is used as it is.
    QCOMPARE(letterbox.apply(cv::Mat(10, 64, CV_8UC3, cv::Scalar(4, 5, 6)), planes.data(), kSide, kSide),
             1.0);
    QCOMPARE(planes[9 * kSide + 63], 4.0f);
    // Rows 10 to 15 held the wide frame's pixels, so the pad must also grow when the next picture
    // is lower.
    QCOMPARE(planes[10 * kSide], kLetterboxPad);
}

// The longer side becomes target. The shorter is scaled alike and rounded up to a multiple of 32,
// so the picture always fits and the three grids divide evenly.
void TInferKitDecodeTest::fittedInputSize_data() {
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<int>("target");
    QTest::addColumn<QSize>("input");
    // 1080 * 416 / 1920 = 234, and the next multiple of 32 is 256.
    QTest::newRow("1080p") << QSize(1920, 1080) << 416 << QSize(416, 256); // 234 -> 256
    QTest::newRow("4:3") << QSize(1440, 1080) << 416 << QSize(416, 320);   // 312 -> 320
    QTest::newRow("portrait 1080p") << QSize(1080, 1920) << 416 << QSize(256, 416);
    QTest::newRow("square") << QSize(640, 640) << 416 << QSize(416, 416);
    // 240 * 416 / 320 = 312, which becomes 320: small frames are enlarged, not left as they are.
    QTest::newRow("small frame scaled up") << QSize(320, 240) << 416 << QSize(416, 320);
    QTest::newRow("1080p at 640") << QSize(1920, 1080) << 640 << QSize(640, 384); // 360 -> 384
    // Nothing is scaled, yet 720 is 22.5 * 32 and is rounded up to 23 * 32 = 736.
    QTest::newRow("720p at 1280") << QSize(1280, 720) << 1280 << QSize(1280, 736);
    QTest::newRow("1080p at 256") << QSize(1920, 1080) << 256 << QSize(256, 160); // 144 -> 160
    // The short side never falls below one cell of the largest stride.
    QTest::newRow("a sliver") << QSize(10, 1000) << 416 << QSize(32, 416);        // 4 -> 32
    // 1024 * 416 / 1664 is exactly 256; a small rounding error must not push it up to 288.
    QTest::newRow("exact multiple kept") << QSize(1664, 1024) << 416 << QSize(416, 256);
}

void TInferKitDecodeTest::fittedInputSize() {
    QFETCH(QSize, frame);
    QFETCH(int, target);
    QFETCH(QSize, input);
    // The namespace is needed: inside this class the plain name finds the test slot, which hides
    // the function.
    const cv::Size size = inferkit::fittedInputSize(cv::Size(frame.width(), frame.height()), target);
    QCOMPARE(QSize(size.width, size.height), input);
}

void TInferKitDecodeTest::letterboxOnFittedInput() {
    // 1920 x 1080 into 416 x 256: scaled to 416 x 234, pad from row 234 down.
    const int width = 416;
    const int height = 256;
    std::vector<float> planes(size_t(3) * width * height, -1.0f);
    TLetterbox letterbox;
    const double ratio =
        letterbox.apply(cv::Mat(1080, 1920, CV_8UC3, cv::Scalar(10, 20, 30)), planes.data(), width, height);
    QVERIFY(std::abs(ratio - 416.0 / 1920) < 1e-12);
    // Width and height differ here, so a plane written with the two mixed up lands at the wrong
    // index.
    const auto at = [&](int channel, int x, int y) {
        return planes[size_t(channel) * width * height + size_t(y) * width + x];
    };
    for (int channel = 0; channel < 3; ++channel) {
        // The frame has one colour, so resizing cannot change it and the last picture row, 233,
        // can be compared exactly.
        QCOMPARE(at(channel, 415, 233), float(10 * (channel + 1)));
        // The pad takes rows 234 to 255; its first and last rows are checked.
        QCOMPARE(at(channel, 0, 234), kLetterboxPad);
        QCOMPARE(at(channel, 415, 255), kLetterboxPad);
    }
}

// No application object is created, as these tests need neither an event loop nor a display.
QTEST_APPLESS_MAIN(TInferKitDecodeTest)
#include "tst_InferKitDecode.moc"

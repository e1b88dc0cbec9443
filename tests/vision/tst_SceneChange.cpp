// When a camera's picture counts as changed since its last decision: real pictures with and
// without people, compression noise, a slow walk-in, and zones.
#include "vision/TSceneChange.h"

#include "TestSupport.h"

#include <QtTest>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>

namespace {
cv::Mat picture(const char* name) {
    return cv::imread(zkvtest::mediaPath(QString("pictures/") + name).toStdString());
}

// The same picture once more through a camera's lossy encoder.
cv::Mat recompressed(const cv::Mat& frame, int quality) {
    std::vector<uchar> bytes;
    cv::imencode(".jpg", frame, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
    return cv::imdecode(bytes, cv::IMREAD_COLOR);
}

// A block brightened by delta in the fractions (x, y, w, h) of the frame.
cv::Mat withBlock(const cv::Mat& frame, cv::Rect2d where, int delta) {
    cv::Mat out = frame.clone();
    const cv::Rect r(int(where.x * frame.cols), int(where.y * frame.rows), int(where.width * frame.cols),
                     int(where.height * frame.rows));
    out(r) += cv::Scalar::all(delta);
    return out;
}

std::shared_ptr<const TZoneList> zones(TZoneList list) {
    return std::make_shared<const TZoneList>(std::move(list));
}
const auto kNoZones = std::make_shared<const TZoneList>();
// The right half of the picture.
const TZoneList kRightHalf{{{0.5, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.5, 1.0}}};
} // namespace

class TestSceneChange : public QObject {
    Q_OBJECT
private slots:
    void firstFrameIsAChange();
    void comparedWithTheDecidedFrame_data();
    void comparedWithTheDecidedFrame();
    void slowWalkInAddsUp();
    void onlyTheZonesAreaCounts_data();
    void onlyTheZonesAreaCounts();
};

void TestSceneChange::firstFrameIsAChange() {
    TSceneChange scene;
    const cv::Mat empty = picture("empty_0285.jpg");
    QVERIFY(!empty.empty());
    QVERIFY(scene.changed(empty, kNoZones));
    scene.decided();
    QVERIFY(!scene.changed(empty, kNoZones));
    scene.reset();
    QVERIFY(scene.changed(empty, kNoZones));
    scene.decided();
    // Another stream or setting: decided afresh, however alike the pictures look.
    cv::Mat smaller;
    cv::resize(empty, smaller, cv::Size(empty.cols / 2, empty.rows / 2), 0, 0, cv::INTER_AREA);
    QVERIFY(scene.changed(smaller, kNoZones));
}

void TestSceneChange::comparedWithTheDecidedFrame_data() {
    QTest::addColumn<QString>("decidedOn");
    QTest::addColumn<QString>("next");
    QTest::addColumn<int>("quality"); // 0: the picture as it is, else re-encoded at that quality
    QTest::addColumn<bool>("changed");
    QTest::newRow("the same frame") << "empty_0285.jpg"
                                    << "empty_0285.jpg" << 0 << false;
    QTest::newRow("compression noise") << "empty_0285.jpg"
                                       << "empty_0285.jpg" << 40 << false;
    QTest::newRow("another scene") << "empty_0285.jpg"
                                   << "empty_0632.jpg" << 0 << true;
    QTest::newRow("a person comes") << "empty_0285.jpg"
                                    << "person_0139.jpg" << 0 << true;
    QTest::newRow("the person goes") << "person_0139.jpg"
                                     << "empty_0285.jpg" << 0 << true;
}

void TestSceneChange::comparedWithTheDecidedFrame() {
    QFETCH(QString, decidedOn);
    QFETCH(QString, next);
    QFETCH(int, quality);
    QFETCH(bool, changed);
    TSceneChange scene;
    const cv::Mat first = picture(qPrintable(decidedOn));
    cv::Mat second = picture(qPrintable(next));
    cv::resize(second, second, first.size());
    if (quality) second = recompressed(second, quality);
    scene.changed(first, kNoZones);
    scene.decided();
    QCOMPARE(scene.changed(second, kNoZones), changed);
}

// Every step is below the noise level against the step before; against the decided frame they add up.
void TestSceneChange::slowWalkInAddsUp() {
    const cv::Mat empty = picture("empty_0285.jpg");
    TSceneChange scene;
    scene.changed(empty, kNoZones);
    scene.decided();
    const cv::Rect2d farPerson(0.6, 0.4, 0.03, 0.1); // about 5 x 9 pixels of the grey copy
    bool seen = false;
    int step = 1;
    for (; step <= 10 && !seen; ++step)
        seen = scene.changed(withBlock(empty, farPerson, 6 * step), kNoZones);
    QVERIFY2(seen, "a slow change was never seen");
    QVERIFY2(step - 1 >= 2, "one step below the noise level counted as a change");
}

void TestSceneChange::onlyTheZonesAreaCounts_data() {
    QTest::addColumn<double>("x"); // left of the change, as a fraction of the width
    QTest::addColumn<bool>("changed");
    QTest::newRow("inside the zone") << 0.75 << true;
    QTest::newRow("just outside: within the margin") << 0.45 << true;
    QTest::newRow("far outside") << 0.1 << false;
}

void TestSceneChange::onlyTheZonesAreaCounts() {
    QFETCH(double, x);
    QFETCH(bool, changed);
    const cv::Mat empty = picture("empty_0285.jpg");
    const auto right = zones(kRightHalf);
    TSceneChange scene;
    scene.changed(empty, right);
    scene.decided();
    QCOMPARE(scene.changed(withBlock(empty, {x, 0.3, 0.04, 0.2}, 80), right), changed);
    // Without zones the whole picture counts.
    TSceneChange whole;
    whole.changed(empty, kNoZones);
    whole.decided();
    QVERIFY(whole.changed(withBlock(empty, {x, 0.3, 0.04, 0.2}, 80), kNoZones));
}

QTEST_GUILESS_MAIN(TestSceneChange)
#include "tst_SceneChange.moc"

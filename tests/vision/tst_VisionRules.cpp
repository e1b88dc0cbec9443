// Small rules of the vision pipeline: box clipping, picture names and writing, model
// discovery, and the status block's byte layout.
#include "TestSupport.h"
#include "vision/TDetecteThread.h"
#include "vision/TPictureWriter.h"
#include "vision/TSaveImgThread.h"
#include "vision/TVisionSystem.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

// Calls the small functions of the vision code directly, with no camera or detection thread
// running. The box table compares exact rectangles, the naming and writing tests follow how a
// taken name is avoided, and the failure log is checked through the lines it produces. The status
// block tests point the global visionSystem at a local array filled with a marker byte, so any
// stray write shows, and set the pointer back to null before the array goes. Declaring cv::Rect
// here lets QtTest carry it in a data column.
Q_DECLARE_METATYPE(cv::Rect)

class TestVisionRules : public QObject {
    Q_OBJECT
private slots:
    void clipBox_data();
    void clipBox();
    void savedPictureNames();
    void writerNeverOverwrites();
    void writerReportsFailure();
    void findsFirstModel();
    void statusBlockLayout();
    void statusBlockIgnoresBadIndexAndMissingBlock();
};

void TestVisionRules::clipBox_data() {
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("w");
    QTest::addColumn<double>("h");
    QTest::addColumn<cv::Rect>("want");
    // The box spans -20 to 80, so 80 of its 100 pixels of width remain.
    QTest::newRow("left edge cut") << -20.0 << 10.0 << 100.0 << 50.0 << cv::Rect(0, 10, 80, 50);
    QTest::newRow("inside") << 10.4 << 20.6 << 30.0 << 40.0 << cv::Rect(10, 21, 30, 40);
    // Position and size are each rounded on their own, ties to even: 0.5 gives 0, 1.5 gives 2, 2.5
    // gives 2 and 3.5 gives 4. Rounding the right edge, 3.0, instead would make the width 3.
    QTest::newRow("halves to even") << 0.5 << 1.5 << 2.5 << 3.5 << cv::Rect(0, 2, 2, 4);
    // On a 640 x 480 frame, 640 - 600 leaves 40 and 480 - 450 leaves 30.
    QTest::newRow("beyond right and bottom") << 600.0 << 450.0 << 100.0 << 100.0 << cv::Rect(600, 450, 40, 30);
    QTest::newRow("entirely outside") << 700.0 << 10.0 << 50.0 << 50.0 << cv::Rect();
    // A width of 0.2 rounds to 0, and a box without area must come back as the all-zero rectangle,
    // not as (10, 10, 0, 50).
    QTest::newRow("zero width") << 10.0 << 10.0 << 0.2 << 50.0 << cv::Rect();
}

void TestVisionRules::clipBox() {
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, w);
    QFETCH(double, h);
    QFETCH(cv::Rect, want);
    TDetectRes res;
    res.box = {x, y, w, h};
    const cv::Rect got = clipBoxToFrame(res, 640, 480);
    QCOMPARE(got, want);
}

void TestVisionRules::savedPictureNames() {
    // The namer remembers the last stamp: the first use is plain, repeats count from _0, and a new
    // stamp starts over.
    TSaveImgNamer namer;
    QCOMPARE(namer.nextName("T"), std::string("T.jpg"));
    QCOMPARE(namer.nextName("T"), std::string("T_0.jpg"));
    QCOMPARE(namer.nextName("T"), std::string("T_1.jpg"));
    QCOMPARE(namer.nextName("U"), std::string("U.jpg"));
    QCOMPARE(namer.nextName("U"), std::string("U_0.jpg"));
}

void TestVisionRules::writerNeverOverwrites() {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/p.jpg";
    {
        // The inner block closes the file, so its bytes are on disk before the writer looks for a
        // free name.
        QFile existing(QString::fromStdString(path));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("earlier picture");
    }
    cv::Mat mat(8, 8, CV_8UC3, cv::Scalar(1, 2, 3));
    std::string error;
    QCOMPARE(writeJpegNoOverwrite(path, mat, error), dir.path().toStdString() + "/p-1.jpg");
    // p.jpg and p-1.jpg are both taken by now. The picture is a 4 x 4 window into an 8 x 8 one, so
    // its rows do not lie next to each other in memory.
    QCOMPARE(writeJpegNoOverwrite(path, mat(cv::Rect(1, 1, 4, 4)), error), dir.path().toStdString() + "/p-2.jpg");
    QFile kept(QString::fromStdString(path));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("earlier picture"));
}

void TestVisionRules::writerReportsFailure() {
    std::string error;
    cv::Mat mat(8, 8, CV_8UC3);
    // Failure is an empty returned path plus a text in error.
    QCOMPARE(writeJpegNoOverwrite("/nonexistent-folder/x.jpg", mat, error), std::string());
    QVERIFY(!error.empty());
    // Cleared so that the next check proves the second call set its own text.
    error.clear();
    QCOMPARE(writeJpegNoOverwrite("/tmp/x.jpg", cv::Mat(), error), std::string());
    QVERIFY(!error.empty());

    zkvtest::LogCapture log;
    TWriteFailureLog failures("pictures");
    failures.failed("a", "disk full");
    failures.failed("b", "disk full");
    // A nearly full volume: a small picture fits between failures, and the spell goes on.
    failures.succeeded();
    failures.failed("c", "disk full");
    // One good write more than recovery needs: the end of the spell is still announced only once.
    for (int i = 0; i < TWriteFailureLog::kGoodWritesToRecover + 1; ++i)
        failures.succeeded();
    // Three failures make one failure line, as the single good write among them does not end the
    // spell.
    QCOMPARE(log.texts(zkv::LK_FAILURE).size(), 1);
    QCOMPARE(log.texts(zkv::LK_NOTICE).size(), 1);
}

void TestVisionRules::findsFirstModel() {
    // A starting text that is no model path shows that findModel() replaces it.
    std::string path = "unchanged";
    QVERIFY(findModel(path));
    QVERIFY(QString::fromStdString(path).endsWith(".onnx"));
    QVERIFY(QString::fromStdString(path).contains("/models/"));
}

void TestVisionRules::statusBlockLayout() {
    unsigned char block[kShareMemSize];
    // 0xAA is neither 0 nor 1, so an untouched byte cannot be mistaken for a written flag.
    std::memset(block, 0xAA, sizeof(block));
    visionSystem.mShareMem = block;
    visionSystem.setCameraRunning(2, true);
    visionSystem.setCameraState(2, true);
    QCOMPARE(int(block[1026]), 1);
    QCOMPARE(int(block[2]), 1);
    // The slot of index 0 starts at 4 and that of index 2 at 514, which is 4 + 2 * 255.
    const char* slot = reinterpret_cast<const char*>(block + 514);
    QCOMPARE(std::strlen(slot), size_t(23)); // "yyyy-MM-dd HH:mm:ss.zzz"
    QCOMPARE(int(block[514 + 24]), 0xAA);    // bytes after the terminator are left alone
    // Flags of the other cameras, the byte just before this slot, and the starts of the
    // neighbouring slots at 259 and 769.
    for (int i : {0, 1, 3, 1024, 1025, 1027, 259, 513, 769}) QCOMPARE(int(block[i]), 0xAA);

    visionSystem.setCameraState(2, false);
    QCOMPARE(int(block[2]), 0);
    // The person flag is raised again so that the next call has something to lower: a camera that
    // stops running takes its person flag down too.
    visionSystem.setCameraState(2, true);
    visionSystem.setCameraRunning(2, false);
    QCOMPARE(int(block[1026]), 0);
    QCOMPARE(int(block[2]), 0);
    QCOMPARE(std::strlen(slot), size_t(23)); // the time stays
    visionSystem.mShareMem = nullptr;
}

void TestVisionRules::statusBlockIgnoresBadIndexAndMissingBlock() {
    unsigned char block[kShareMemSize];
    std::memset(block, 0x55, sizeof(block));
    visionSystem.mShareMem = block;
    // Valid indexes are 0 to 3. Unchecked, 4 would write its person flag into byte 4, the start of
    // the first time text, and -1 would write before the block.
    for (int index : {-1, 4, 100}) {
        visionSystem.setCameraState(index, true);
        visionSystem.setCameraRunning(index, true);
    }
    for (unsigned char b : block) QCOMPARE(int(b), 0x55);
    visionSystem.mShareMem = nullptr;
    visionSystem.setCameraState(0, true); // no block: nothing happens
    visionSystem.setCameraRunning(0, true);
}

QTEST_GUILESS_MAIN(TestVisionRules)
#include "tst_VisionRules.moc"

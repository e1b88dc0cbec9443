// The utility library: files, time texts, numbers, frames and the parameter store.
#include "TestSupport.h"

#include <opencv2/core.hpp>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <clocale>

#include <thread>

namespace {
// A plug-in's record of a 4 x 2 frame.
zkv::TZKVImage frameOf(const std::vector<unsigned char>& pixels, int format, int stride) {
    // Width and height stay fixed while format and stride come from the caller, so a test can pair
    // the 4-pixel row with a stride that does not fit it.
    zkv::TZKVImage image;
    image.width = 4;
    image.height = 2;
    image.stride = stride;
    image.format = format;
    // The record only points at the caller's bytes: pixels must outlive the returned image, so do
    // not pass a temporary vector.
    image.data = pixels.data();
    return image;
}
} // namespace

// Qt Test runs a slot ending in _data first, and then its namesake once for each row that slot
// added.
class TestUtility : public QObject {
    Q_OBJECT
private slots:
    void findFilesInNameOrder();
    void timeTextsAreFileNames();
    void pathParts_data();
    void pathParts();
    void doubleToStrRounds();
    void imageConversion_data();
    void imageConversion();
    void imageRefusesUnusableStride_data();
    void imageRefusesUnusableStride();
    void debugLineWithCText();
    void parameterStoreIsShared();
};

void TestUtility::findFilesInNameOrder() {
    QTemporaryDir dir;
    // The names are created out of order to show the sorting. c.PNG must match although its case
    // differs, while e.png.txt must not, because only the end of a name counts.
    for (const char* name : {"b.png", "a.png", "c.PNG", "d.jpg", "e.png.txt"}) {
        QFile f(dir.path() + "/" + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // A folder with a matching name must not be listed as a file.
    QVERIFY(QDir(dir.path()).mkdir("folder.png"));
    // The entry already present shows that findFiles appends to the vector and sorts only what it
    // adds.
    std::vector<std::string> files{"kept"};
    zkv::findFiles(dir.path().toStdString(), files, 0, ".png");
    const std::string base = dir.path().toStdString() + "/";
    QCOMPARE(files, (std::vector<std::string>{"kept", base + "a.png", base + "b.png", base + "c.PNG"}));
    std::vector<std::string> none;
    // A folder that does not exist counts as zero files and adds nothing.
    QCOMPARE(zkv::findFiles(base + "missing", none, 0, ".png"), 0);
    QVERIFY(none.empty());
}

void TestUtility::timeTextsAreFileNames() {
    QVERIFY(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}$)")
                .match(QString::fromStdString(zkv::getCurrentTime(0)))
                .hasMatch());
    // Formats 1 and 2 may hold digits and underscores only; format 0 above has spaces and colons.
    for (int format : {1, 2}) {
        const QString text = QString::fromStdString(zkv::getCurrentTime(format));
        QVERIFY2(QRegularExpression(R"(^[0-9_]+$)").match(text).hasMatch(), qPrintable(text));
    }
}

// The folder keeps its trailing slash and the extension its dot, so both can be joined again
// without adding a separator.
void TestUtility::pathParts_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("ext");
    QTest::newRow("plain") << "/a/b/video.mp4"
                           << "/a/b/"
                           << ".mp4";
    // The dot before the last slash belongs to the folder and must not start an extension.
    QTest::newRow("dot in folder") << "/a.d/file"
                                   << "/a.d/"
                                   << "";
    // Only the last dot counts: .dav, not .part.dav.
    QTest::newRow("two dots") << "/x/clip.part.dav"
                              << "/x/"
                              << ".dav";
    QTest::newRow("no folder") << "name.MP4"
                               << ""
                               << ".MP4";
}

void TestUtility::pathParts() {
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(QString, ext);
    QCOMPARE(QString::fromStdString(zkv::extractFilePath(path.toStdString())), folder);
    QCOMPARE(QString::fromStdString(zkv::extractFileExt(path.toStdString())), ext);
}

// Also under a decimal-comma locale: picture names must not change with LC_ALL.
void TestUtility::doubleToStrRounds() {
    // The name is copied into a string because the next setlocale call may overwrite the buffer
    // the pointer refers to.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    QCOMPARE(zkv::doubleToStr(0.876, 2), std::string("0.88"));
    QCOMPARE(zkv::doubleToStr(1.0, 2), std::string("1.00"));
    // -2.5 lies exactly halfway and goes to the even neighbour, -2, as printf does; rounding
    // halves away from zero would give -3.
    QCOMPARE(zkv::doubleToStr(-2.5, 0), std::string("-2"));
    QCOMPARE(zkv::intToStr(-12), std::string("-12"));
    std::setlocale(LC_ALL, before.c_str());
    // The skip comes last, so the checks above have run in either case and the locale is restored.
    if (!comma) QSKIP("no de_DE.UTF-8 locale here: checked under the C locale only");
}

void TestUtility::imageConversion_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("channels");
    QTest::newRow("bgr") << int(zkv::PF_BGR24) << 3;
    QTest::newRow("rgb") << int(zkv::PF_RGB24) << 3;
    QTest::newRow("bgra") << int(zkv::PF_BGRA32) << 4;
    QTest::newRow("gray") << int(zkv::PF_GRAY8) << 1;
}

void TestUtility::imageConversion() {
    QFETCH(int, format);
    QFETCH(int, channels);
    // 4 x 2 pixels with padded rows; first channel 10, second 20, third 30.
    const int stride = 4 * channels + 8;
    // The padding stays 0, so a conversion that reads it as pixels shows up in the colours.
    std::vector<unsigned char> pixels(size_t(stride * 2), 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < channels; ++c)
                pixels[size_t(y * stride + x * channels + c)] = uchar(10 * (c + 1));
    zkv::TZKVImage image = frameOf(pixels, format, stride);
    cv::Mat mat;
    QVERIFY(zkv::ZKVImage2Mat(&image, mat));
    QCOMPARE(mat.type(), CV_8UC3);
    QCOMPARE(mat.cols, 4);
    QCOMPARE(mat.rows, 2);
    // Row 1, column 3 is the last pixel. For bgr it starts at byte 1 * 20 + 3 * 3 = 29; a
    // conversion that ignored the padding would read from 12 + 9 = 21 and get 20, 30, 10.
    const cv::Vec3b px = mat.at<cv::Vec3b>(1, 3);
    // The result is BGR for each format: rgb is reversed, gray is repeated three times, and the
    // fourth channel of bgra is dropped.
    const cv::Vec3b want = format == zkv::PF_RGB24   ? cv::Vec3b(30, 20, 10)
                           : format == zkv::PF_GRAY8 ? cv::Vec3b(10, 10, 10)
                                                     : cv::Vec3b(10, 20, 30);
    QCOMPARE(px, want);

    // A record with no picture is refused, and mat must lose the picture of the conversion before.
    zkv::TZKVImage empty;
    QVERIFY(!zkv::ZKVImage2Mat(&empty, mat));
    QVERIFY(mat.empty());
}

void TestUtility::imageRefusesUnusableStride_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("stride");
    // 4 pixels a row.
    QTest::newRow("bgr, one byte short") << int(zkv::PF_BGR24) << 11;
    QTest::newRow("bgr, negative") << int(zkv::PF_BGR24) << -12;
    QTest::newRow("rgb, zero") << int(zkv::PF_RGB24) << 0;
    QTest::newRow("bgra, three pixels") << int(zkv::PF_BGRA32) << 12;
    QTest::newRow("gray, negative") << int(zkv::PF_GRAY8) << -4;
}

void TestUtility::imageRefusesUnusableStride() {
    QFETCH(int, format);
    QFETCH(int, stride);
    // 64 bytes are more than two rows of any format here need, so only the stride can be the
    // reason to refuse.
    std::vector<unsigned char> pixels(64, 7);
    zkv::TZKVImage image = frameOf(pixels, format, stride);
    zkvtest::LogCapture log;
    // Starts out filled, so that an empty mat afterwards proves the failed call cleared it.
    cv::Mat mat(3, 3, CV_8UC3);
    QVERIFY(!zkv::ZKVImage2Mat(&image, mat));
    QVERIFY(mat.empty());
    const QStringList failures = log.texts(zkv::LK_FAILURE);
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures[0].contains(QString("stride %1").arg(stride)), qPrintable(failures[0]));
}

void TestUtility::debugLineWithCText() {
    zkvtest::LogCapture log;
    zkv::outPutDebugString("cannot decode: ", "bad header");
    // A null text must print as nothing and still leave its line in the log.
    const char* none = nullptr;
    zkv::outPutDebugString("nothing: ", none);
    QCOMPARE(log.texts(zkv::LK_DEBUG), (QStringList{"cannot decode: bad header", "nothing: "}));
}

void TestUtility::parameterStoreIsShared() {
    std::string value = "untouched";
    QVERIFY(!zkv::APPgetParamString("SimulateVidio3", value));
    QCOMPARE(value, std::string("untouched"));
    // The join fixes the order of the two writes. The second one, from this thread, must replace
    // the value the other thread stored.
    std::thread writer([] { zkv::APPaddOrSetParamString("SimulateVidio3", "/v/one.mp4"); });
    writer.join();
    zkv::APPaddOrSetParamString("SimulateVidio3", "/v/two.mp4");
    QVERIFY(zkv::APPgetParamString("SimulateVidio3", value));
    QCOMPARE(value, std::string("/v/two.mp4"));
}

QTEST_GUILESS_MAIN(TestUtility)
#include "tst_Utility.moc"

// Which names housekeeping takes for the monitor's pictures: exactly the forms its writers
// produce, in the folder they write them to, and never anything else.
#include "retention/TPictureName.h"
#include "vision/TPictureWriter.h"
#include "vision/TSaveImgThread.h"

#include <zkvFunctions.h>

#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/core.hpp>

#include <iterator>

// Names go into parsePictureName and parseClipLeftover, and the verdict, the kind of leftover or
// the stamp that comes back is compared with what is expected. Two tests are table-driven: the
// _data slot fills columns that the slot of the same name fetches by string, so column names and
// types must agree on both sides. The enums are declared as metatypes because QTest keeps column
// values as variants. Another test runs the other way, saving files under names from the writers'
// own helpers and parsing what they were really called. The tests share no state and can run in
// any order.
Q_DECLARE_METATYPE(TPictureKind)
Q_DECLARE_METATYPE(TClipLeftover)

class TestPictureNames : public QObject {
    Q_OBJECT
private slots:
    void recognisesOnlyThePictureForms_data();
    void recognisesOnlyThePictureForms();
    void recognisesOnlyClipLeftovers_data();
    void recognisesOnlyClipLeftovers();
    void namesTheWritersProduceAreRecognised();
    void stampsOrderPicturesByTime();
    void stampTimeIsTheLocalTimeOfTheName();
};

void TestPictureNames::recognisesOnlyThePictureForms_data() {
    QTest::addColumn<TPictureKind>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("picture");
    // Most rejected names differ from an accepted one in a single part, which pins each rule down.
    // A person score has up to nine digits before the separator and exactly two after it, and a
    // "-N" counter starts at 1, so "-2" passes and "-0" fails. A frame number may be 0 but has no
    // leading zero. Samples take only the "-N" counter, clips neither.
    const struct {
        TPictureKind kind;
        const char* name;
        bool picture;
    } cases[] = {
        {PK_PERSON, "20261215_064329_123_s0.87.jpg", true},
        {PK_PERSON, "20261215_064329_123_s1.00-2.jpg", true},
        {PK_PERSON, "20261215_064329_123_s0,87.jpg", true}, // written under a decimal-comma locale
        {PK_PERSON, "20261215_064329_123_s999999999.99-999999999.jpg", true}, // the longest
        {PK_PERSON, "20261215_064329_123_s1000000000.99.jpg", false},
        {PK_PERSON, "20261215_064329_123_s0;87.jpg", false},
        {PK_PERSON, "20261215_064329.jpg", false}, // a frame's form
        {PK_PERSON, "20261215_064329_123_s0.87.jpeg", false},
        {PK_PERSON, "20261215_064329_123_s0.8.jpg", false},
        {PK_PERSON, "20261215_064329_12_s0.87.jpg", false},
        {PK_PERSON, "x20261215_064329_123_s0.87.jpg", false},
        {PK_PERSON, "20261215_064329_123_s0.87.jpg.bak", false},
        {PK_PERSON, "20261315_064329_123_s0.87.jpg", false}, // month 13
        {PK_PERSON, "20261215_064329_123_s0.87-0.jpg", false},
        {PK_FRAME, "20261215_064329.jpg", true},
        {PK_FRAME, "20261215_064329_0.jpg", true},
        {PK_FRAME, "20261215_064329_12-1.jpg", true},
        {PK_FRAME, "20261215_064329_01.jpg", false},
        {PK_FRAME, "20261215_064329_.jpg", false},
        {PK_FRAME, "20261215_064329.JPG", false},
        {PK_FRAME, "20261215_064329_123_s0.87.jpg", false}, // a person picture's form
        {PK_FRAME, "holiday.jpg", false},
        {PK_SAMPLE, "20261215_064329.jpg", true},
        {PK_SAMPLE, "20261215_064329-3.jpg", true},
        {PK_SAMPLE, "20261215_064329_0.jpg", false},
        {PK_SAMPLE, "20261215_244329.jpg", false}, // hour 24
        {PK_SAMPLE, ".20261215_064329.jpg", false},
        {PK_SAMPLE, "config.xml", false},
        {PK_SAMPLE, "ZKVMonitor.log", false},
        {PK_SAMPLE, "", false},
        {PK_CLIP, "20261215_064329_123.mp4", true},
        {PK_CLIP, "20261215_064329_123.mp4.part", false}, // still being written
        {PK_CLIP, "20261215_064329_123-1.mp4", false},
        {PK_CLIP, "20261215_064329_123 (1).mp4", false},
        {PK_CLIP, "20261215_064329_123.mkv", false},
        {PK_CLIP, "20261215_064329_123_s0.87.jpg", false}, // a person picture's form
        {PK_CLIP, "20261315_064329_123.mp4", false},       // month 13
    };
    // The row name carries the kind because one file name occurs under several kinds with
    // different verdicts: "20261215_064329.jpg" is refused as a person picture but accepted as a
    // frame and as a sample.
    for (const auto& c : cases)
        QTest::addRow("%d %s", int(c.kind), c.name) << c.kind << QString(c.name) << c.picture;
}

void TestPictureNames::recognisesOnlyThePictureForms() {
    QFETCH(TPictureKind, kind);
    QFETCH(QString, name);
    QFETCH(bool, picture);
    TPictureStamp stamp;
    // The kind is an input, not something the parser finds out: a well-formed name of another kind
    // must be refused.
    QCOMPARE(parsePictureName(name.toStdString(), kind, stamp), picture);
    // Housekeeping keeps names in buffers of this size.
    if (picture) QVERIFY(size_t(name.size()) <= kPictureNameMax);
}

void TestPictureNames::recognisesOnlyClipLeftovers_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<TClipLeftover>("leftover");
    QTest::newRow("part") << "20261215_064329_123.mp4.part" << CL_PART;
    QTest::newRow("broken") << "20261215_064329_123.mp4.broken" << CL_BROKEN;
    // A finished clip is no leftover; parsePictureName takes that form under PK_CLIP instead.
    QTest::newRow("clip") << "20261215_064329_123.mp4" << CL_NONE;
    QTest::newRow("part of another name") << "holiday.mp4.part" << CL_NONE;
    QTest::newRow("part of a bad time") << "20261315_064329_123.mp4.part" << CL_NONE; // month 13
    QTest::newRow("copy of a part") << "20261215_064329_123.mp4.part.bak" << CL_NONE;
    QTest::newRow("repair in progress") << "20261215_064329_123.mp4.repair" << CL_NONE;
    QTest::newRow("part alone") << ".part" << CL_NONE;
}

void TestPictureNames::recognisesOnlyClipLeftovers() {
    QFETCH(QString, name);
    QFETCH(TClipLeftover, leftover);
    TPictureStamp stamp;
    QCOMPARE(parseClipLeftover(name.toStdString(), stamp), leftover);
    // The stamp packs the local time into one decimal number, year first and milliseconds last:
    // 2026 12 15 06 43 29 123. Comparing two such numbers therefore compares the times, and the 17
    // digits need a 64-bit type.
    if (leftover != CL_NONE) QCOMPARE(stamp.time, 20261215064329123LL);
}

// Names built the way the writers build them, with a taken name written twice for real.
void TestPictureNames::namesTheWritersProduceAreRecognised() {
    QTemporaryDir dir;
    const cv::Mat picture(8, 8, CV_8UC3, cv::Scalar(40, 80, 120));
    TSaveImgNamer namer;
    // Each time text is taken once and reused, so the repeated entries below ask for the same name
    // even if the clock moves on meanwhile.
    const std::string time2 = zkv::getCurrentTime(2);
    // Two decimals are required here, as the parser refuses a score with one.
    const std::string person = zkv::getCurrentTime(1) + "_s" + zkv::doubleToStr(0.456, 2) + ".jpg";
    const struct {
        TPictureKind kind;
        std::string name;
    } written[] = {
        {PK_PERSON, person},
        {PK_PERSON, person},
        {PK_FRAME, namer.nextName(time2)},
        {PK_FRAME, namer.nextName(time2)},
        {PK_FRAME, namer.nextName(time2)},
        {PK_SAMPLE, time2 + ".jpg"},
        {PK_SAMPLE, time2 + ".jpg"},
    };
    // The order of the entries matters: the second of two equal names meets the file that the
    // first one left in the folder.
    for (const auto& w : written) {
        std::string error;
        const std::string path =
            writeJpegNoOverwrite(dir.path().toStdString() + "/" + w.name, picture, error);
        QVERIFY2(!path.empty(), error.c_str());
        // The name is cut from the returned path, not taken from w.name, because a picture whose
        // name is taken can end up under another one, and that is the name housekeeping will see.
        const std::string name = path.substr(path.find_last_of('/') + 1);
        TPictureStamp stamp;
        QVERIFY2(parsePictureName(name, w.kind, stamp), name.c_str());
    }
}

void TestPictureNames::stampsOrderPicturesByTime() {
    // The first five share one second, so only the suffix can order them: none, then "-1", then
    // the numbers 0, 1 and 10. Sorting the plain text would fail at once, since '-' comes before
    // '.' in ASCII and would put "-1" ahead of the bare name. Kinds are mixed on purpose, as
    // stamps must also compare across folders.
    const struct {
        TPictureKind kind;
        const char* name;
    } oldestFirst[] = {
        {PK_FRAME, "20251231_235959.jpg"},
        {PK_FRAME, "20251231_235959-1.jpg"},
        {PK_FRAME, "20251231_235959_0.jpg"},
        {PK_FRAME, "20251231_235959_1.jpg"},
        {PK_FRAME, "20251231_235959_10.jpg"},
        {PK_PERSON, "20260101_000000_005_s0.50.jpg"},
        {PK_PERSON, "20260101_000000_010_s0.50.jpg"},
        {PK_SAMPLE, "20260102_000000.jpg"},
        {PK_PERSON, "20261001_120000_000_s0.90.jpg"},
    };
    TPictureStamp previous;
    for (size_t i = 0; i < std::size(oldestFirst); ++i) {
        TPictureStamp stamp;
        QVERIFY(parsePictureName(oldestFirst[i].name, oldestFirst[i].kind, stamp));
        // Strictly less, so two neighbours with equal stamps fail as well. The first entry has no
        // predecessor to compare with.
        if (i > 0) QVERIFY2(previous < stamp, oldestFirst[i].name);
        previous = stamp;
    }
}

void TestPictureNames::stampTimeIsTheLocalTimeOfTheName() {
    // The clock is read on both sides of making the name, so the test still holds when the second
    // turns over in between.
    const std::time_t before = std::time(nullptr);
    const std::string name = zkv::getCurrentTime(2) + ".jpg";
    const std::time_t after = std::time(nullptr);
    TPictureStamp stamp;
    QVERIFY(parsePictureName(name, PK_SAMPLE, stamp));
    QVERIFY(stamp.time >= pictureTime(before) && stamp.time <= pictureTime(after));
    TPictureStamp person;
    QVERIFY(parsePictureName("20260307_090502_250_s0.70.jpg", PK_PERSON, person));
    // The text has whole seconds only: the 250 milliseconds of the name are dropped, while the
    // leading zeros of month, day and hour stay.
    QCOMPARE(QString::fromStdString(pictureTimeText(person.time)), QString("2026-03-07 09:05:02"));
}

// No widgets are used, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestPictureNames)
#include "tst_PictureNames.moc"

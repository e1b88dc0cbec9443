// The five start-up options and what they do to the run state.
#include "TCmdLineParser.h"
#include "TestSupport.h"
#include "vision/TVisionSystem.h"

#include <QtTest>

// Feeds argument lists to TCmdLineParser and checks the fields it sets in the global visionSystem,
// and the lines it logs. A test first calls resetRunState(), then parse(), then compares; RunState
// holds the values a table row expects afterwards. The reset matters because visionSystem outlives
// a row, so one row's result would otherwise leak into the next. The help test needs neither, as
// it only reads the registered options.
struct RunState {
    int cameraType;
    int language;
    bool opened, meliox, vantor, strandel;
    double interval;
    QString pictureDir;
};
// Qt Test stores table cells by meta type, so RunState must be declared before addColumn and
// QFETCH can use it.
Q_DECLARE_METATYPE(RunState)

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void mapping_data();
    void mapping();
    void messagesInOrder();
    void unusableTimerIsDefault_data();
    void unusableTimerIsDefault();
    void helpListsEveryOption();
};

namespace {
// The flags start as true and the interval as 1234, while a run without options must give false
// and 5000. A parser that leaves them alone is therefore noticed.
void resetRunState() {
    visionSystem.mCameraType = CT_SIM;
    visionSystem.mLanguage = 0;
    visionSystem.mOpenedByProcess = visionSystem.mIsMeliox = visionSystem.mIsVantor =
        visionSystem.mIsStrandel = true;
    visionSystem.mTimerInterval = 1234;
    visionSystem.mPictureDir.clear();
}

void parse(TCmdLineParser& parser, QStringList args) {
    // Options must be registered before process(), which ends the whole program on an option it
    // does not know.
    parser.setupOptions();
    // The parser takes the first entry for the program name and skips it; without this the first
    // option would be lost.
    args.prepend("ZKVMonitor");
    parser.mParser.process(args);
    parser.applyOptions();
}
} // namespace

void TestCommandLine::mapping_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<RunState>("want");
    QTest::newRow("nothing") << QStringList{} << RunState{CT_SIM, 0, false, false, false, false, 5000, ""};
    QTest::newRow("hik lower case matches nothing")
        << QStringList{"--cameraType", "hik"} << RunState{CT_SIM, 0, false, false, false, false, 5000, ""};
    // The text contains both Hik and Picture. The names are tested one after another and a later
    // match overwrites an earlier one.
    QTest::newRow("HikPicture: last match wins")
        << QStringList{"--cameraType", "HikPicture"}
        << RunState{CT_PICTURE, 0, false, false, false, false, 5000, ""};
    QTest::newRow("HikSim: Sim is tested after Hik")
        << QStringList{"--cameraType", "HikSim"} << RunState{CT_SIM, 0, false, false, false, false, 5000, ""};
    QTest::newRow("AhuaCamera") << QStringList{"--cameraType", "AhuaCamera"}
                                << RunState{CT_AHUA, 0, false, false, false, false, 5000, ""};
    // Contains both names; the result is 0 for Chinese, not 1 for English.
    QTest::newRow("ChineseEnglish gives Chinese")
        << QStringList{"--language", "ChineseEnglish"}
        << RunState{CT_SIM, 0, false, false, false, false, 5000, ""};
    QTest::newRow("English") << QStringList{"--language", "English"}
                             << RunState{CT_SIM, 1, false, false, false, false, 5000, ""};
    // Giving a product at all marks the program as opened by a process, even when no product flag
    // matches.
    QTest::newRow("product others") << QStringList{"--product", "others"}
                                    << RunState{CT_SIM, 0, true, false, false, false, 5000, ""};
    // The product flags do not exclude each other: one text can set two of them.
    QTest::newRow("product VantorMeliox")
        << QStringList{"--product", "VantorMeliox"} << RunState{CT_SIM, 0, true, true, true, false, 5000, ""};
    QTest::newRow("product Strandel")
        << QStringList{"--product", "Strandel"} << RunState{CT_SIM, 0, true, false, false, true, 5000, ""};
    QTest::newRow("timer with fraction")
        << QStringList{"--timer", "2500.9"} << RunState{CT_SIM, 0, false, false, false, false, 2500.9, ""};
    // Text that is no number gives 0, and 0 is kept. "nan" and "inf" in the table further down
    // give 5000 instead.
    QTest::newRow("timer not a number")
        << QStringList{"--timer", "soon"} << RunState{CT_SIM, 0, false, false, false, false, 0, ""};
    // The path is stored as local 8-bit text and decoded the same way in mapping(), so the Chinese
    // characters must survive both conversions.
    QTest::newRow("picture folder") << QStringList{"--pictureDir", "/srv/bilder/中文"}
                                    << RunState{CT_SIM, 0,     false, false,
                                                false,  false, 5000,  "/srv/bilder/中文"};
}

void TestCommandLine::mapping() {
    QFETCH(QStringList, args);
    QFETCH(RunState, want);
    resetRunState();
    TCmdLineParser parser;
    parse(parser, args);
    QCOMPARE(visionSystem.mCameraType, want.cameraType);
    QCOMPARE(visionSystem.mLanguage, want.language);
    QCOMPARE(visionSystem.mOpenedByProcess, want.opened);
    QCOMPARE(visionSystem.mIsMeliox, want.meliox);
    QCOMPARE(visionSystem.mIsVantor, want.vantor);
    QCOMPARE(visionSystem.mIsStrandel, want.strandel);
    QCOMPARE(visionSystem.mTimerInterval, want.interval);
    QCOMPARE(QString::fromLocal8Bit(visionSystem.mPictureDir.c_str()), want.pictureDir);
}

void TestCommandLine::messagesInOrder() {
    resetRunState();
    zkvtest::LogCapture log;
    TCmdLineParser parser;
    // Given in a different order from the log: the messages follow the parser's fixed order of
    // camera type, language, product, picture folder, interval. The two options left out are
    // logged as not set.
    parse(parser, {"--timer", "10", "--product", "Vantor", "--cameraType", "Hik"});
    const QStringList expected{"HaveSetCameraType", "CameraType::Hik",      "not HaveSetlanguage",
                               "HaveSetProduct",    "Product name::Vantor", "not HaveSetPicDir",
                               "HaveSetInterval",   "Interval::10"};
    // Compares the whole list, so an extra notice fails as well as a missing one.
    QCOMPARE(log.texts(zkv::LK_NOTICE), expected);
}

void TestCommandLine::unusableTimerIsDefault_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("infinite") << "inf";
    QTest::newRow("not a number") << "nan";
    // The largest double is about 1.8e308.
    QTest::newRow("overflows a double") << "1e400";
    // 2147483647 is the largest 32-bit int, so this is the first whole number that no longer fits.
    QTest::newRow("beyond int") << "2147483648";
    // Would fit an int, but is refused as an interval too.
    QTest::newRow("negative") << "-5";
}

// The value reaches the picture timer as an int: one it cannot be converted to falls back
// to the default, with a message.
void TestCommandLine::unusableTimerIsDefault() {
    QFETCH(QString, value);
    resetRunState();
    zkvtest::LogCapture log;
    TCmdLineParser parser;
    parse(parser, {"--timer", value});
    // The reset left 1234, so 5000 shows that the default was assigned and not merely kept.
    QCOMPARE(visionSystem.mTimerInterval, 5000.0);
    QCOMPARE(log.texts(zkv::LK_FAILURE),
             QStringList{"--timer " + value + " is not a usable interval in milliseconds; 5000 is used"});
}

void TestCommandLine::helpListsEveryOption() {
    TCmdLineParser parser;
    parser.setupOptions();
    // helpText() only returns the text; passing --help to process() would print it and end the
    // test program.
    const QString help = parser.mParser.helpText();
    for (const char* line : {"--cameraType <Hik>", "set camera type:Hik/Ahua/Sim/Picture",
                             "--product <Vantor>", "set product name:Vantor/Meliox/Strandel/others",
                             "--language <English>", "set language:English/Chinese", "--pictureDir <D:\\>",
                             "set pictureDir:  .png .jpg .jpeg only", "--timer <5000>", "set timer interval"})
        QVERIFY2(help.contains(QString::fromUtf8(line)), line);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_CommandLine.moc"

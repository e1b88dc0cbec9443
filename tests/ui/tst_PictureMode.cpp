// Picture mode: the still pictures of a folder, one per step, the last in the list first,
// the folder scanned again whenever the list runs empty.
#include "UiTestSupport.h"

#include "ZKVMonitor.h"
#include "vision/TVisionSystem.h"

#include <TPictureBox.h>

#include <QFile>
#include <QStackedWidget>

#include <opencv2/imgcodecs.hpp>

#include <memory>

namespace {

// Writes a picture of one colour (B, G, R).
void writePicture(const QString& path, const cv::Scalar& bgr) {
    // cv::Mat takes rows before columns: the picture is 32 wide and 24 high, so the pixel (5, 5)
    // read by shownColour lies inside it.
    cv::Mat picture(24, 32, CV_8UC3, bgr);
    // A failing QVERIFY returns from this helper only; the test is marked as failed but its caller
    // runs on.
    QVERIFY(cv::imwrite(zkq::qstr2str(path), picture));
}

const cv::Scalar kRed(0, 0, 255), kGreen(0, 255, 0), kBlue(255, 0, 0), kWhite(255, 255, 255), kBlack(0, 0, 0);

// The strongest colour of the picture shown: "red", "green", "blue", "white" or "black".
QString shownColour(ZKVMonitor& window) {
    // One pixel is enough because each picture has a single colour. The limits of 200 and 50 leave
    // room for the small shifts of JPEG compression.
    const QColor c = window.pictureBox()->image().pixelColor(5, 5);
    // White has to be tested before the single colours, since its red part alone would already
    // pass as "red".
    if (c.red() > 200 && c.green() > 200 && c.blue() > 200) return "white";
    if (c.red() < 50 && c.green() < 50 && c.blue() < 50) return "black";
    if (c.red() > 200) return "red";
    if (c.green() > 200) return "green";
    return c.blue() > 200 ? "blue" : "none";
}

// The slot is called by name through the meta-object, and the direct connection makes it finish
// before step returns, so the result can be read at once.
void step(ZKVMonitor& window) {
    QVERIFY(QMetaObject::invokeMethod(&window, "showNextPicture", Qt::DirectConnection));
}

// The colour is noted after every step, so a step that changes nothing repeats the previous entry.
QStringList steps(ZKVMonitor& window, int count) {
    QStringList shown;
    for (int i = 0; i < count; ++i) {
        step(window);
        shown << shownColour(window);
    }
    return shown;
}

} // namespace

// The tests share one window and run in the order declared here. Each starts with the picture and
// the file list the previous one left, so moving a test can change the colours expected.
class TestPictureMode : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void firstPictureAtConstruction();
    void oneOfEachType();
    void threePngs();
    void damagedPictureSkipped();
    void addedFilesWaitForNextCycle();
    void missingFolderShowsNothing();
    void timerSteps();
    void changeRestartsTimer();

private:
    QString newFolder(const QString& name);
    void useFolder(const QString& folder);

    // Declared before the window, so the folder is removed only after the window is gone.
    QTemporaryDir mRoot;
    std::unique_ptr<ZKVMonitor> mWindow;
};

QString TestPictureMode::newFolder(const QString& name) {
    const QString folder = mRoot.path() + "/" + name;
    QDir().mkpath(folder);
    return folder;
}

// Clearing the list makes the next step scan the new folder; otherwise files left from the old one
// would be shown first.
void TestPictureMode::useFolder(const QString& folder) {
    visionSystem.mPictureDir = zkq::qstr2str(folder);
    visionSystem.mPictureFiles.clear();
}

void TestPictureMode::initTestCase() {
    const QString folder = newFolder("mixed");
    writePicture(folder + "/a.png", kRed);
    writePicture(folder + "/b.jpg", kGreen);
    writePicture(folder + "/c.jpeg", kBlue);
    writePicture(folder + "/d.bmp", kWhite);
    // All of these settings must be in place before the window is built, because its constructor
    // already starts the mode and shows the first picture.
    visionSystem.mOpenedByProcess = true;
    visionSystem.mCameraType = CT_PICTURE;
    visionSystem.mPictureDir = zkq::qstr2str(folder);
    // The fraction shows that the interval is cut, not rounded: the timer must report 2500, not
    // 2501.
    visionSystem.mTimerInterval = 2500.9;
    mWindow = std::make_unique<ZKVMonitor>(nullptr);
}

void TestPictureMode::firstPictureAtConstruction() {
    ZKVMonitor& w = *mWindow;
    QVERIFY(!w.isVisible());
    QVERIFY(w.pictureBox());
    QCOMPARE(shownColour(w), QString("blue")); // c.jpeg, the last of the list
    QCOMPARE(w.findChild<QStackedWidget*>("stackedWidget")->currentWidget(), w.pictureBox());
    QVERIFY(!w.formMain());
    QVERIFY(w.pictureTimer().isActive());
    QCOMPARE(w.pictureTimer().interval(), 2500);
    QVERIFY(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    // No camera is touched in picture mode.
    QVERIFY(!cameraPlugin.isLoaded());
    QVERIFY(!visionSystem.isRunning());
    QCOMPARE(visionSystem.mCommand.load(), int(VC_IDLE));
}

// c.jpeg, b.jpg, a.png, then again; the .bmp never.
void TestPictureMode::oneOfEachType() {
    // Construction already used c.jpeg, so the list goes on with b.jpg and a.png. The third step
    // finds it empty, scans again and starts over at blue.
    QCOMPARE(steps(*mWindow, 5), (QStringList{"green", "red", "blue", "green", "red"}));
}

void TestPictureMode::threePngs() {
    const QString folder = newFolder("pngs");
    writePicture(folder + "/p1.png", kRed);
    writePicture(folder + "/p2.png", kGreen);
    writePicture(folder + "/p3.png", kBlue);
    useFolder(folder);
    // Three steps empty the list; the fourth scans the folder again and returns to p3.png.
    QCOMPARE(steps(*mWindow, 4), (QStringList{"blue", "green", "red", "blue"}));
}

// The damaged file is dropped and the box keeps the picture before it for that step.
void TestPictureMode::damagedPictureSkipped() {
    const QString folder = newFolder("damaged");
    writePicture(folder + "/g1.jpg", kRed);
    writePicture(folder + "/g2.jpg", kBlack);
    // The .jpg name gets the file into the list, while its content cannot be read as a picture.
    QFile bad(folder + "/g3.jpg");
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("\xff\xd8 not really a picture");
    bad.close();
    writePicture(folder + "/g4.jpg", kGreen);
    useFolder(folder);
    // Step by step: g4 shows green, g3 fails and green stays, g2 shows black, g1 shows red, then a
    // new scan brings g4 back.
    QCOMPARE(steps(*mWindow, 5), (QStringList{"green", "green", "black", "red", "green"}));
}

void TestPictureMode::addedFilesWaitForNextCycle() {
    const QString folder = newFolder("growing");
    writePicture(folder + "/m1.png", kRed);
    writePicture(folder + "/m2.png", kGreen);
    useFolder(folder);
    // After this step m1.png is still listed, so the m3.png written next has to wait: red from m1,
    // then the new scan gives blue from m3 and green from m2.
    QCOMPARE(steps(*mWindow, 1), QStringList{"green"});
    writePicture(folder + "/m3.png", kBlue);
    QCOMPARE(steps(*mWindow, 3), (QStringList{"red", "blue", "green"}));
}

void TestPictureMode::missingFolderShowsNothing() {
    useFolder(mRoot.path() + "/nowhere");
    const QString before = shownColour(*mWindow);
    // With nothing to list, a step leaves the box as it was, so the earlier colour repeats.
    QCOMPARE(steps(*mWindow, 3), (QStringList{before, before, before}));
    QVERIFY(visionSystem.mPictureFiles.empty());
    useFolder(QString());
    QCOMPARE(steps(*mWindow, 1), QStringList{before});
}

void TestPictureMode::timerSteps() {
    const QString folder = newFolder("timed");
    writePicture(folder + "/t1.png", kRed);
    writePicture(folder + "/t2.png", kGreen);
    useFolder(folder);
    // The short interval lets real timer ticks do the stepping. The two pictures keep cycling, so
    // a colour missed between two polls comes round again.
    mWindow->pictureTimer().start(30);
    QTRY_COMPARE(shownColour(*mWindow), QString("green"));
    QTRY_COMPARE(shownColour(*mWindow), QString("red"));
    // Back to the long interval, so that no tick falls into the counts of the next test.
    mWindow->pictureTimer().start(2500);
}

// A change report restarts the timer and shows the next picture at once; the timer stays
// connected once, so one tick is one step.
void TestPictureMode::changeRestartsTimer() {
    const QString folder = newFolder("restart");
    // This test counts the files left in the list rather than colours; six leave enough for every
    // step without a new scan.
    for (int i = 0; i < 6; ++i)
        writePicture(folder + QString("/r%1.png").arg(i), i % 2 ? kRed : kGreen);
    useFolder(folder);
    emit visionSystem.changeParams(0, 1);
    // The list is still empty right after the emit, which proves that the reaction is queued. Once
    // the event loop runs, six files are scanned and one is shown, leaving five.
    QCOMPARE(visionSystem.mPictureFiles.size(), size_t(0));
    QTRY_COMPARE(visionSystem.mPictureFiles.size(), size_t(5));
    QVERIFY(mWindow->pictureTimer().isActive());
    QCOMPARE(mWindow->pictureTimer().interval(), 2500);
    emit visionSystem.changeParams(0, 0);
    QTRY_COMPARE(visionSystem.mPictureFiles.size(), size_t(4));
    // QTimer's timeout is a private signal, so it is raised by name. A single connection takes the
    // list from 4 to 3; a second one made by the restarts would take it to 2.
    QVERIFY(QMetaObject::invokeMethod(&mWindow->pictureTimer(), "timeout", Qt::DirectConnection));
    QCOMPARE(visionSystem.mPictureFiles.size(), size_t(3));
}

ZKV_UI_TEST_MAIN(TestPictureMode)
#include "tst_PictureMode.moc"

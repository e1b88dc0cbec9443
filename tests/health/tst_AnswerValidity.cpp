// A camera's answer as its detection thread gives it, with the real detector, the control
// thread and the gate plug-in: running 1 only after a decision, and at 0 at once, person
// too, while a pass fails or stalls or the picture cannot show a person; the next good pass
// gives the answer back.
#include "TestSupport.h"
#include "health/TPictureCheck.h"
#include "support/GateRun.h"

#include <opencv2/imgcodecs.hpp>

#include <QElapsedTimer>
#include <QtTest>

#include <cstdint>

namespace {
cv::Mat texture(int width, int height) {
    cv::Mat out(height, width, CV_8UC3);
    cv::RNG(std::uint64_t(width) * 7919 + std::uint64_t(height)).fill(out, cv::RNG::UNIFORM, 0, 256);
    return out;
}

cv::Mat personPicture() {
    return cv::imread(zkvtest::mediaPath("pictures/person_0139.jpg").toStdString(), cv::IMREAD_COLOR);
}

// Polls every 5 ms until pred holds: the milliseconds that took, or -1 after timeoutMs.
template <class Pred> qint64 msUntil(Pred pred, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (pred()) return t.elapsed();
        QThread::msleep(5);
    }
    return pred() ? t.elapsed() : -1;
}

// True when pred held at every look over ms.
template <class Pred> bool holdsFor(Pred pred, int ms) {
    return msUntil([&] { return !pred(); }, ms) < 0;
}

// How a camera comes to give no answer before its pictures come.
enum TDarkStart { DS_OPENING, DS_NO_FRAMES, DS_RESTARTED, DS_BLIND };
} // namespace

class TestAnswerValidity : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void failedPassDropsRunningUntilAGoodOne();
    void stalledPassDropsRunning();
    void pictureThatShowsNothingDropsTheAnswer_data();
    void pictureThatShowsNothingDropsTheAnswer();
    void runningRisesOnlyAfterAPass_data();
    void runningRisesOnlyAfterAPass();

private:
    int running(int i) const { return mBlock[kShareMemRunningOffset + i]; }
    int person(int i) const { return mBlock[i]; }
    QByteArray timeText(int i) const {
        return QByteArray(
            reinterpret_cast<const char*>(mBlock + kShareMemTimeOffset + kShareMemTimeSlot * i));
    }
    bool startDetecting() { return visionSystem.startCameras() && waitIdle(); }
    qint64 msUntilRunning(int value, int timeoutMs) {
        return msUntil([&] { return running(0) == value; }, timeoutMs);
    }

    TGateRun* mRun = nullptr;
    GatePlugin* mGate = nullptr;
    unsigned char* mBlock = nullptr;
};

void TestAnswerValidity::initTestCase() {
    mRun = new TGateRun;
    QVERIFY(mRun->ok());
    mGate = &mRun->gate;
    mBlock = mRun->block;
}

void TestAnswerValidity::init() {
    mRun->begin();
    monitorConfig.cameraCnt = 1;
    monitorConfig.cameraPara[0].needDetecte = true;
    monitorConfig.cameraPara[0].ConfThresh = 0.3;
}

void TestAnswerValidity::cleanup() {
    QVERIFY(mRun->end());
    detecteManager.mDetecteThreads[0].mNet.reset(); // the next test loads the models folder's detector
    QCOMPARE(running(0), 0);
}

void TestAnswerValidity::failedPassDropsRunningUntilAGoodOne() {
    TDetecteThread& thread = detecteManager.mDetecteThreads[0];
    thread.mNet = std::make_unique<ONNX_Net>(zkvtest::testModelPath("fails_off_416x256.onnx").toStdString());
    QVERIFY(thread.mNet->isLoaded());
    QVERIFY(mGate->setMat(texture(1920, 1080))); // fitted into 416 x 256: the one input the model takes
    zkvtest::LogCapture log;
    QVERIFY(startDetecting());
    QTRY_COMPARE_WITH_TIMEOUT(running(0), 1, 20000);

    const long long passes = thread.inferredFrames();
    const long long served = mGate->framesServed();
    QVERIFY(mGate->setMat(texture(640, 480))); // 416 x 320: the run fails
    QVERIFY(msUntilRunning(0, 5000) >= 0);
    QVERIFY2(thread.inferredFrames() <= passes + 1, "running stayed 1 past the first failed pass");
    QCOMPARE(person(0), 0);
    // Failing again and again: still one message, no answer, the thread alive.
    QTRY_VERIFY_WITH_TIMEOUT(mGate->framesServed() >= served + 6, 10000);
    const QStringList failures = log.texts(zkv::LK_FAILURE).filter("camera1 detection failed");
    QCOMPARE(failures.size(), 1);
    const QRegularExpression named(
        "^camera1 detection failed: .+; its answer is not valid$",
        QRegularExpression::DotMatchesEverythingOption); // the cause may span lines
    QVERIFY2(named.match(failures[0]).hasMatch(), qPrintable(failures[0]));
    QCOMPARE(running(0), 0);
    QVERIFY(thread.isRunning());

    QVERIFY(mGate->setMat(texture(1920, 1080)));
    QVERIFY(msUntilRunning(1, 5000) >= 0);
    QVERIFY(log.contains(zkv::LK_NOTICE, "camera1: detection works again"));
    QCOMPARE(log.texts(zkv::LK_FAILURE).filter("camera1 detection failed").size(), 1);
}

void TestAnswerValidity::stalledPassDropsRunning() {
    QVERIFY(mGate->setMat(texture(640, 360)));
    QVERIFY(startDetecting());
    QTRY_COMPARE_WITH_TIMEOUT(running(0), 1, 20000);
    zkvtest::LogCapture log;
    mGate->holdImages(true); // the next grab hangs in the plug-in
    const qint64 dropMs = msUntilRunning(0, 5000);
    // At most one pass ran after the hold began; the watch looks every kTickMs.
    QVERIFY2(dropMs >= TPassWatchdog::kStallMs - 500 && dropMs <= TPassWatchdog::kStallMs + 1000,
             qPrintable(QString("running dropped after %1 ms").arg(dropMs)));
    QCOMPARE(person(0), 0);
    // The message follows the drop.
    QTRY_COMPARE_WITH_TIMEOUT(
        log.texts(zkv::LK_FAILURE),
        QStringList{"camera1: no detection pass for 1.8 s; its answer is not valid until the next one"},
        1000);
    QVERIFY(holdsFor([&] { return running(0) == 0; }, 500));

    mGate->holdImages(false);
    QVERIFY(msUntilRunning(1, 5000) >= 0);
    QVERIFY(log.contains(zkv::LK_NOTICE, "camera1: detection passes again"));
}

void TestAnswerValidity::pictureThatShowsNothingDropsTheAnswer_data() {
    QTest::addColumn<bool>("black"); // else the person picture goes on with every frame the same bits
    QTest::addColumn<unsigned>("reason");
    QTest::addColumn<int>("afterMs");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("backMessage");
    QTest::newRow("covered lens") << true << unsigned(IR_COVERED) << TPictureCheck::kCoveredAfterMs
                                  << "camera1: camera covered or showing nothing; its answer is not valid"
                                  << "camera1: the picture shows the scene again";
    QTest::newRow("frozen picture") << false << unsigned(IR_FROZEN) << TPictureCheck::kFrozenAfterMs
                                    << "camera1: picture frozen; its answer is not valid"
                                    << "camera1: the picture moves again";
}

// The person flag is held far longer than the test waits, so only the picture check can
// take it away.
void TestAnswerValidity::pictureThatShowsNothingDropsTheAnswer() {
    QFETCH(bool, black);
    QFETCH(unsigned, reason);
    QFETCH(int, afterMs);
    QFETCH(QString, message);
    QFETCH(QString, backMessage);
    monitorConfig.cameraPara[0].personHoldMs = 10000;
    const cv::Mat scene = personPicture();
    QVERIFY(mGate->setMat(scene));
    QVERIFY(startDetecting());
    QTRY_VERIFY_WITH_TIMEOUT(running(0) == 1 && person(0) == 1, 30000);

    zkvtest::LogCapture log;
    if (black)
        QVERIFY(mGate->setMat(cv::Mat(360, 640, CV_8UC3, cv::Scalar::all(0))));
    else
        mGate->setLive(false);
    const qint64 dropMs = msUntilRunning(0, afterMs + 3000);
    QVERIFY2(dropMs >= afterMs - 100 && dropMs <= afterMs + 2000,
             qPrintable(QString("running dropped after %1 ms").arg(dropMs)));
    QVERIFY(msUntil([&] { return person(0) == 0; }, 50) >= 0);
    QCOMPARE(detecteManager.pictureProblems(0), reason);
    // No boxes over a picture that is no answer; they go right after running.
    QVERIFY(msUntil([] { return detecteManager.getDetectResults(0).empty(); }, 100) >= 0);
    QTRY_COMPARE_WITH_TIMEOUT(log.texts(zkv::LK_FAILURE), QStringList{message}, 1000); // follows the drop
    QVERIFY(holdsFor([&] { return running(0) == 0 && person(0) == 0; }, 1000));

    if (black)
        QVERIFY(mGate->setMat(scene));
    else
        mGate->setLive(true);
    QVERIFY(msUntilRunning(1, 5000) >= 0);
    QCOMPARE(detecteManager.pictureProblems(0), 0u);
    QVERIFY(log.contains(zkv::LK_NOTICE, backMessage));
}

void TestAnswerValidity::runningRisesOnlyAfterAPass_data() {
    QTest::addColumn<int>("darkStart");
    QTest::newRow("camera still opening") << int(DS_OPENING);
    QTest::newRow("playing, no frames yet") << int(DS_NO_FRAMES);
    QTest::newRow("restarted, no frames yet") << int(DS_RESTARTED);
    QTest::newRow("blind camera") << int(DS_BLIND);
}

void TestAnswerValidity::runningRisesOnlyAfterAPass() {
    QFETCH(int, darkStart);
    QVERIFY(mGate->setMat(texture(640, 360)));
    if (darkStart == DS_RESTARTED || darkStart == DS_BLIND) {
        QVERIFY(startDetecting());
        QTRY_COMPARE_WITH_TIMEOUT(running(0), 1, 20000);
    }
    zkvtest::LogCapture log;
    mGate->setOpen(darkStart != DS_OPENING);
    mGate->setFrames(false);
    if (darkStart == DS_OPENING) {
        QVERIFY(visionSystem.startCameras());
        QTRY_COMPARE_WITH_TIMEOUT(mGate->realPlayCalls(0), 1, 10000);
    } else if (darkStart == DS_NO_FRAMES) {
        QVERIFY(startDetecting());
    } else if (darkStart == DS_RESTARTED) {
        QVERIFY(visionSystem.restartCameras({0}));
        QVERIFY(waitIdle());
    } else {
        // A stream that stops sending loses running through the watch over decisions, before
        // the blind rule takes it.
        QTRY_COMPARE_WITH_TIMEOUT(running(0), 0, TDetecteThread::kBlindAfterMs + 2000);
        QCOMPARE(log.texts(zkv::LK_FAILURE).filter("no detection pass").size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(detecteManager.isCameraBlind(0), TDetecteThread::kBlindAfterMs + 2000);
    }
    QVERIFY(holdsFor([&] { return running(0) == 0; }, 1000));

    const QByteArray before = timeText(0);
    mGate->setOpen(true);
    mGate->setFrames(true);
    // The decision is written before running rises, never after.
    bool decided = true;
    QVERIFY(msUntil(
                [&] {
                    if (running(0) != 1) return false;
                    decided = timeText(0) != before;
                    return true;
                },
                20000) >= 0);
    QVERIFY2(decided, "running rose before the pass wrote its time");
    // Waiting for the first pictures is not a stalled pass; a stream that stopped was one.
    QCOMPARE(log.texts(zkv::LK_FAILURE).filter("no detection pass").size(), darkStart == DS_BLIND ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestAnswerValidity)
#include "tst_AnswerValidity.moc"

// What makes a camera's answer valid: a picture that can show a person, a held person flag,
// running only after a decision, and a watch over stalled passes. In memory, on a block of
// the test's own.
#include "health/TCameraAnswer.h"
#include "health/TPassWatchdog.h"
#include "health/TPictureCheck.h"
#include "vision/TVisionSystem.h"

#include <QtTest>

#include <cstring>

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using TPasses = QVector<QPair<int, bool>>;
Q_DECLARE_METATYPE(TPasses)

namespace {
cv::Mat noise(int seed) {
    cv::Mat frame(270, 480, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    return frame;
}

cv::Mat plain(int grey, int jitter, int seed) {
    cv::Mat frame(270, 480, CV_8UC3, cv::Scalar::all(grey));
    if (jitter) {
        cv::Mat n(frame.size(), CV_8UC3);
        cv::RNG(seed).fill(n, cv::RNG::UNIFORM, 0, jitter);
        frame += n;
    }
    return frame;
}

// A block of the test's own, read back byte by byte.
struct TBlock {
    unsigned char bytes[kShareMemSize] = {};
    TBlock() { visionSystem.mShareMem = bytes; }
    ~TBlock() { visionSystem.mShareMem = nullptr; }
    int person(int i) const { return bytes[i]; }
    int running(int i) const { return bytes[kShareMemRunningOffset + i]; }
    std::string time(int i) const {
        return reinterpret_cast<const char*>(bytes + kShareMemTimeOffset + kShareMemTimeSlot * i);
    }
};
} // namespace

class TestHealthRules : public QObject {
    Q_OBJECT
private slots:
    void pictureVerdicts_data();
    void pictureVerdicts();
    void frozenEndsWithOneChangedPixel();
    void runningRisesOnlyAfterADecision();
    void personIsHeld_data();
    void personIsHeld();
    void noPersonOnlyAfterAHoldOfValidPasses_data();
    void noPersonOnlyAfterAHoldOfValidPasses();
    void reasonDropsRunningThenPersonAtOnce();
    void watchdogDropsStalledCamera();
};

void TestHealthRules::pictureVerdicts_data() {
    QTest::addColumn<int>(
        "kind"); // 0 noise, 1 black, 2 washed out, 3 dim with sensor noise, 4 same textured frame
    QTest::addColumn<int>("afterMs");
    QTest::addColumn<int>("verdict");
    QTest::newRow("live picture stays usable") << 0 << 20000 << int(PV_USABLE);
    QTest::newRow("black, not yet 3 s") << 1 << 2900 << int(PV_USABLE);
    QTest::newRow("black for 3 s: covered") << 1 << 3000 << int(PV_COVERED);
    QTest::newRow("washed out for 3 s: covered") << 2 << 3100 << int(PV_COVERED);
    QTest::newRow("dark lens cap with sensor noise: covered") << 3 << 3100 << int(PV_COVERED);
    QTest::newRow("same bits, not yet 10 s") << 4 << 9900 << int(PV_USABLE);
    QTest::newRow("same bits for 10 s: frozen") << 4 << 10000 << int(PV_FROZEN);
}

void TestHealthRules::pictureVerdicts() {
    QFETCH(int, kind);
    QFETCH(int, afterMs);
    QFETCH(int, verdict);
    TPictureCheck check;
    const Clock::time_point t0 = Clock::now();
    TPictureVerdict got = PV_USABLE;
    for (int ms = 0, i = 0; ms <= afterMs; ms += 100, ++i) {
        const cv::Mat frame = kind == 0   ? noise(i)
                              : kind == 1 ? plain(0, 0, 0)
                              : kind == 2 ? plain(250, 3, i)
                              : kind == 3 ? plain(12, 4, i)
                                          : noise(7);
        got = check.check(frame, t0 + milliseconds(ms));
    }
    QCOMPARE(int(got), verdict);
}

// A running clock overlay changes a handful of pixels; that is a live picture.
void TestHealthRules::frozenEndsWithOneChangedPixel() {
    TPictureCheck check;
    const Clock::time_point t0 = Clock::now();
    cv::Mat frame = noise(3);
    QCOMPARE(int(check.check(frame, t0)), int(PV_USABLE));
    QCOMPARE(int(check.check(frame, t0 + milliseconds(10000))), int(PV_FROZEN));
    frame.at<cv::Vec3b>(200, 300)[1] ^= 1;
    QCOMPARE(int(check.check(frame, t0 + milliseconds(10100))), int(PV_USABLE));
    QCOMPARE(int(check.check(frame, t0 + milliseconds(19000))), int(PV_USABLE));
    check.reset(); // a camera that came back is watched anew
    QCOMPARE(int(check.check(frame, t0 + milliseconds(40000))), int(PV_USABLE));
}

void TestHealthRules::runningRisesOnlyAfterADecision() {
    TBlock block;
    block.bytes[kShareMemRunningOffset + 1] = 1; // left by a run that died
    TCameraAnswer answer;
    answer.begin(1);
    QCOMPARE(block.running(1), 0);
    const Clock::time_point t0 = Clock::now();
    answer.passDone(false, 0, t0);
    QCOMPARE(block.running(1), 1);
    QVERIFY(!block.time(1).empty());
    answer.setReason(IR_NO_PICTURE, true);
    QCOMPARE(block.running(1), 0);
    answer.setReason(IR_NO_PICTURE, false); // pictures again, but nothing decided on them yet
    QCOMPARE(block.running(1), 0);
    answer.passDone(false, 0, t0 + milliseconds(100));
    QCOMPARE(block.running(1), 1);
    answer.end();
    QCOMPARE(block.running(1), 0);
    QCOMPARE(block.person(1), 0);
    for (int other : {0, 2, 3})
        QCOMPARE(block.running(other), 0);
}

void TestHealthRules::personIsHeld_data() {
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<int>("emptyAfterMs"); // a pass without a person this long after the last one with
    QTest::addColumn<int>("person");
    QTest::newRow("hold 0: per pass") << 0 << 1 << 0;
    QTest::newRow("within the hold") << 1000 << 999 << 1;
    QTest::newRow("hold over") << 1000 << 1000 << 0;
    QTest::newRow("longest hold") << 10000 << 9990 << 1;
}

void TestHealthRules::personIsHeld() {
    QFETCH(int, holdMs);
    QFETCH(int, emptyAfterMs);
    QFETCH(int, person);
    TBlock block;
    TCameraAnswer answer;
    answer.begin(0);
    const Clock::time_point t0 = Clock::now();
    QVERIFY(answer.passDone(true, holdMs, t0));
    QCOMPARE(block.person(0), 1);
    QCOMPARE(int(answer.passDone(false, holdMs, t0 + milliseconds(emptyAfterMs))), person);
    QCOMPARE(block.person(0), person);
    QCOMPARE(block.running(0), 1);
}

// Passes are (ms after the start or the end of a spell of not valid, person seen); "no
// person" is said only once a whole hold of valid passes without one has gone by, while a
// person is said at once.
void TestHealthRules::noPersonOnlyAfterAHoldOfValidPasses_data() {
    QTest::addColumn<bool>("afterInvalid"); // a spell of not valid before the passes, or the start
    QTest::addColumn<TPasses>("passes");
    QTest::addColumn<int>("running"); // after the last pass
    QTest::addColumn<int>("person");
    for (const bool after : {false, true}) {
        const QString when = after ? "after a spell of not valid: " : "at start: ";
        QTest::newRow(qPrintable(when + "nobody yet"))
            << after << TPasses{{0, false}, {999, false}} << 0 << 0;
        QTest::newRow(qPrintable(when + "nobody for a hold"))
            << after << TPasses{{0, false}, {1000, false}} << 1 << 0;
        QTest::newRow(qPrintable(when + "a person at once")) << after << TPasses{{0, true}} << 1 << 1;
        QTest::newRow(qPrintable(when + "a person, then held"))
            << after << TPasses{{0, false}, {300, true}, {1200, false}} << 1 << 1;
    }
}

void TestHealthRules::noPersonOnlyAfterAHoldOfValidPasses() {
    QFETCH(bool, afterInvalid);
    QFETCH(TPasses, passes);
    QFETCH(int, running);
    QFETCH(int, person);
    constexpr int kHoldMs = 1000;
    TBlock block;
    TCameraAnswer answer;
    answer.begin(2);
    Clock::time_point t0 = Clock::now();
    if (afterInvalid) {
        // A camera that reboots with a person in view.
        answer.passDone(true, kHoldMs, t0);
        QCOMPARE(block.running(2), 1);
        answer.setReason(IR_NO_PICTURE, true);
        t0 += milliseconds(1500);
        answer.passDone(false, kHoldMs, t0); // while not valid: says nothing, starts no hold
        answer.setReason(IR_NO_PICTURE, false);
    }
    for (const auto& pass : passes)
        answer.passDone(pass.second, kHoldMs, t0 + milliseconds(pass.first));
    QCOMPARE(block.running(2), running);
    QCOMPARE(block.person(2), person);
}

// Blind, covered or failed: the host must not see an old person or a stale "nobody".
void TestHealthRules::reasonDropsRunningThenPersonAtOnce() {
    TBlock block;
    TCameraAnswer answer;
    answer.begin(3);
    const Clock::time_point t0 = Clock::now();
    answer.passDone(true, 10000, t0);
    QCOMPARE(block.person(3), 1);
    QVERIFY(answer.setReason(IR_COVERED, true));
    QVERIFY(!answer.setReason(IR_COVERED, true));
    QCOMPARE(block.running(3), 0);
    QCOMPARE(block.person(3), 0);
    QCOMPARE(invalidReasonText(answer.reasons()), std::string("camera covered or showing nothing"));
    // A pass finishing while a reason holds says no person and leaves running at 0.
    QVERIFY(!answer.passDone(true, 10000, t0 + milliseconds(10)));
    QCOMPARE(block.running(3), 0);
    answer.setReason(IR_COVERED, false);
    // The hold was forgotten, and "nobody" waits for a whole hold of passes on the free lens.
    QVERIFY(!answer.passDone(false, 10000, t0 + milliseconds(20)));
    QCOMPARE(block.running(3), 0);
    QVERIFY(!answer.passDone(false, 10000, t0 + milliseconds(10020)));
    QCOMPARE(block.running(3), 1);
}

// An answer that was valid and is no longer decided again is stale: one that never decided
// since its start, or is not valid for another reason, gives the host nothing to trust anyway.
// A loop that does not go round at all is stale whatever it decided.
void TestHealthRules::watchdogDropsStalledCamera() {
    TBlock block;
    TCameraAnswer answers[4];
    for (int i = 0; i < 4; ++i)
        answers[i].begin(i);
    const Clock::time_point now = Clock::now();
    answers[0].passDone(false, 0, now - milliseconds(TPassWatchdog::kStallMs + 500)); // stuck since
    answers[1].passDone(false, 0, now);
    answers[3].passDone(false, 0, now - milliseconds(TPassWatchdog::kStallMs + 500));
    answers[3].setReason(IR_COVERED, true);
    for (TCameraAnswer& answer : answers)
        answer.noteAlive(now); // every loop goes round; only camera 1's answer is stale
    TPassWatchdog watchdog;
    watchdog.start({&answers[0], &answers[1], &answers[2], &answers[3]});
    QTRY_COMPARE_WITH_TIMEOUT(block.running(0), 0, 3000);
    QCOMPARE(int(answers[0].reasons()), int(IR_STALLED));
    QCOMPARE(block.running(1), 1);
    QCOMPARE(int(answers[2].reasons()), 0);
    QCOMPARE(int(answers[3].reasons()), int(IR_COVERED));
    watchdog.stop();
    // The stuck pass ends: the camera answers again with its next decision.
    answers[0].setReason(IR_STALLED, false);
    answers[0].passDone(false, 0, Clock::now());
    QCOMPARE(block.running(0), 1);
}

QTEST_GUILESS_MAIN(TestHealthRules)
#include "tst_HealthRules.moc"

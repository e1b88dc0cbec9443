// After the first clear nothing raises running. Four cameras' answers keep turning valid
// again, each time raising their running flag, on threads of their own, while the end
// begins; from the moment runningflags::stop() returns, every running byte reads 0, however
// many passes still complete. One test per program: the end cannot be taken back.
#include "TRunningFlags.h"
#include "health/TCameraAnswer.h"
#include "vision/TVisionSystem.h"

#include <QElapsedTimer>
#include <QtTest>

#include <array>
#include <atomic>
#include <memory>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;

constexpr int kPassesAfterStop = 2000;
constexpr int kBoundMs = 20000;

// A block of the test's own, watched as the program watches its status block.
struct TBlock {
    unsigned char bytes[kShareMemSize] = {};
    TBlock() {
        visionSystem.mShareMem = bytes;
        runningflags::watch(bytes);
    }
    ~TBlock() {
        runningflags::watch(nullptr);
        visionSystem.mShareMem = nullptr;
    }
    int running(int i) const {
        return static_cast<const volatile unsigned char*>(bytes)[kShareMemRunningOffset + i];
    }
};

// A camera whose answer fails and comes back pass after pass: every pass raises running anew.
class TFlappingCamera {
public:
    explicit TFlappingCamera(int camera)
        : mThread([this, camera] {
              mAnswer.begin(camera);
              while (!mQuit) {
                  mAnswer.passDone(false, 0, Clock::now());
                  ++mPasses;
                  mAnswer.setReason(IR_FAILED, true);
                  mAnswer.setReason(IR_FAILED, false);
              }
              mAnswer.end();
          }) {}
    ~TFlappingCamera() {
        mQuit = true;
        mThread.join();
    }
    long long passes() const { return mPasses.load(); }

private:
    TCameraAnswer mAnswer;
    std::atomic<bool> mQuit{false};
    std::atomic<long long> mPasses{0};
    std::thread mThread;
};
} // namespace

class TestRunningFlags : public QObject {
    Q_OBJECT
private slots:
    void nothingRaisesRunningAfterTheEndBegan();
};

void TestRunningFlags::nothingRaisesRunningAfterTheEndBegan() {
    TBlock block;
    std::array<std::unique_ptr<TFlappingCamera>, 4> cameras;
    for (int i = 0; i < 4; ++i)
        cameras[i] = std::make_unique<TFlappingCamera>(i);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 4; ++i) {
        while (block.running(i) != 1 && clock.elapsed() < kBoundMs)
            std::this_thread::yield();
        QVERIFY2(block.running(i) == 1, qPrintable(QString("camera %1 never ran").arg(i + 1)));
    }

    runningflags::stop();
    std::array<long long, 4> atStop{};
    for (int i = 0; i < 4; ++i)
        atStop[i] = cameras[i]->passes();
    int raised = 0;
    int behind = 4;
    clock.restart();
    while (behind > 0 && clock.elapsed() < kBoundMs) {
        behind = 0;
        for (int i = 0; i < 4; ++i) {
            raised += block.running(i);
            behind += cameras[i]->passes() < atStop[i] + kPassesAfterStop;
        }
    }
    QCOMPARE(behind, 0);
    QCOMPARE(raised, 0);
    unsigned char flag = 0;
    QVERIFY(!runningflags::raise(&flag));
    QCOMPARE(int(flag), 0);
}

QTEST_GUILESS_MAIN(TestRunningFlags)
#include "tst_RunningFlags.moc"

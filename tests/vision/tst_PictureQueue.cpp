// The picture writer thread: what is queued is written before the end, and a writer that a
// disk holds past the bound is left behind with what it uses, never with what is gone: it
// finishes the picture in hand after the queue has been destroyed and ends on its own.
#include "TestSupport.h"
#include "TThreadGate.h"
#include "vision/TPictureQueue.h"

#include <opencv2/imgcodecs.hpp>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr int kBoundMs = 20000;

// Holds the thread that logs a line containing text until opened: the writer thread stops
// inside its failure report as it would inside a write to a disk that hangs.
class TLogGate {
public:
    explicit TLogGate(std::string text) : mText(std::move(text)) {
        mId = zkv::addLogSink([this](int, const std::string& line) {
            if (line.find(mText) != std::string::npos) mGate.pass();
        });
    }
    ~TLogGate() {
        open();
        zkv::removeLogSink(mId);
    }
    bool waitEntered(int ms) { return mGate.waitEntered(ms); }
    void open() { mGate.open(); }

private:
    std::string mText;
    int mId = 0;
    TThreadGate mGate;
};

int threadCount() {
    return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

cv::Mat noise() {
    cv::Mat picture(120, 160, CV_8UC3);
    cv::randu(picture, 0, 256);
    return picture;
}

} // namespace

class TestPictureQueue : public QObject {
    Q_OBJECT
private slots:
    void writesWhatIsQueuedBeforeTheEnd();
    void stuckWriterOutlivesTheQueueSafely();
};

void TestPictureQueue::writesWhatIsQueuedBeforeTheEnd() {
    QTemporaryDir dir;
    auto log = std::make_shared<TWriteFailureLog>("test picture");
    TPictureQueue queue;
    for (size_t i = 0; i < TPictureQueue::kCapacity; ++i)
        QVERIFY(queue.post(QString("%1/p%2.jpg").arg(dir.path()).arg(i).toStdString(), noise(), log));
    QVERIFY(queue.stop(kBoundMs));
    QCOMPARE(size_t(QDir(dir.path()).entryList(QDir::Files).size()), TPictureQueue::kCapacity);
    QVERIFY(!queue.post(dir.path().toStdString() + "/late.jpg", noise(), log));
}

void TestPictureQueue::stuckWriterOutlivesTheQueueSafely() {
    QTemporaryDir dir;
    auto log = std::make_shared<TWriteFailureLog>("test picture");
    const std::string queued = dir.path().toStdString() + "/queued.jpg";
    TLogGate gate("cannot write");
    // Threads that the log and the encoder start on first use are up before threads are counted.
    zkv::APPshowMessage("counting threads", zkv::LK_NOTICE);
    std::vector<uchar> jpeg;
    QVERIFY(cv::imencode(".jpg", noise(), jpeg));
    const int threadsBefore = threadCount();
    // The queue lives in storage of its own, scribbled over once it is destroyed, so that a
    // writer still using it would find garbage.
    alignas(TPictureQueue) unsigned char storage[sizeof(TPictureQueue)];
    auto* queue = new (storage) TPictureQueue;
    QVERIFY(queue->post(dir.path().toStdString() + "/no-such-folder/p.jpg", noise(), log));
    QVERIFY(queue->post(queued, noise(), log));
    QVERIFY(gate.waitEntered(kBoundMs));

    QElapsedTimer clock;
    clock.start();
    QVERIFY(!queue->stop(10 * kBoundMs));
    QVERIFY2(clock.elapsed() < kBoundMs, qPrintable(QString("gave up after %1 ms").arg(clock.elapsed())));
    queue->~TPictureQueue();
    std::memset(storage, 0xA5, sizeof(storage));
    gate.open();

    clock.restart();
    while (threadCount() > threadsBefore && clock.elapsed() < kBoundMs)
        QThread::msleep(10);
    QCOMPARE(threadCount(), threadsBefore);
    QVERIFY(!QFile::exists(QString::fromStdString(queued)));
}

QTEST_GUILESS_MAIN(TestPictureQueue)
#include "tst_PictureQueue.moc"

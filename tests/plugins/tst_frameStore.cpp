// The newest-frame store on its own, fed with frames built in memory: each reader gets each
// frame once, the newest frame wins, and a reader that holds on to its frame neither blocks
// the stream nor loses its pixels.
#include <TFrameStore.h>

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {
using namespace std::chrono_literals;

// An 8 x 4 BGR frame whose every byte is its number (mod 256), arriving at time number.
std::shared_ptr<const TFrame> numberedFrame(long long number) {
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_BGR, 8, 4);
    g_autoptr(GstBuffer) buffer = gst_buffer_new_allocate(nullptr, info.size, nullptr);
    gst_buffer_memset(buffer, 0, guint8(number), info.size);
    g_autoptr(GstCaps) caps = gst_video_info_to_caps(&info);
    g_autoptr(GstSample) sample = gst_sample_new(buffer, caps, nullptr, nullptr);
    return TFrame::fromSample(sample, number);
}

// The number of the frame take() lent, checked against its pixels; 0 when none was new.
long long takeNumber(TFrameStore& store) {
    zkv::TZKVImage image;
    if (!store.take(&image)) return 0;
    const bool whole = image.width == 8 && image.height == 4 && image.format == zkv::PF_BGR24 &&
                       image.data[0] == guint8(image.arrivalNs) &&
                       image.data[image.stride * 3 + 23] == guint8(image.arrivalNs);
    return whole ? image.arrivalNs : -1;
}

// Takes from the store until stop is set or the time is up, recording each frame's number.
class TReader {
public:
    TReader(TFrameStore& store, const std::atomic<bool>& stop) {
        mThread = std::thread([this, &store, &stop] {
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (!stop && std::chrono::steady_clock::now() < deadline) {
                if (const long long number = takeNumber(store)) {
                    std::lock_guard<std::mutex> lock(mMutex);
                    mTaken.push_back(number);
                }
                std::this_thread::sleep_for(100us);
            }
        });
    }
    ~TReader() { join(); }
    void join() {
        if (mThread.joinable()) mThread.join();
    }
    std::vector<long long> taken() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mTaken;
    }
    long long last() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mTaken.empty() ? 0 : mTaken.back();
    }

private:
    mutable std::mutex mMutex;
    std::vector<long long> mTaken;
    std::thread mThread;
};

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool strictlyRising(const std::vector<long long>& numbers) {
    for (size_t i = 1; i < numbers.size(); ++i)
        if (numbers[i] <= numbers[i - 1]) return false;
    return true;
}
} // namespace

class TestFrameStore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { gst_init(nullptr, nullptr); }
    void newestFrameWins();
    void everyReaderGetsEachFrameOnce();
    void readersOfAFastStreamSeeOnlyNewerFrames();
    void slowReaderDoesNotHoldUpTheStream();
    void waitingReaderWakesForEachNewFrame();
    void storeMadeWhereAnotherWasServesItsFrames();
};

void TestFrameStore::newestFrameWins() {
    TFrameStore store;
    zkv::TZKVImage image;
    QVERIFY(!store.take(&image)); // nothing published yet
    for (long long number : {1, 2, 3})
        store.publish(numberedFrame(number));
    QCOMPARE(takeNumber(store), 3LL);
    zkv::TZKVImage none;
    QVERIFY(!store.take(&none)); // taken already: the record is left as it was
    QVERIFY(none.data == nullptr);
    store.publish(numberedFrame(4));
    QCOMPARE(takeNumber(store), 4LL);
    // A cleared store has nothing to give until the next frame, even for a new reader.
    store.publish(numberedFrame(5));
    store.clear();
    QVERIFY(!store.take(&image));
    long long other = -1;
    std::thread([&] { other = takeNumber(store); }).join();
    QCOMPARE(other, 0LL);
    store.publish(numberedFrame(6));
    QCOMPARE(takeNumber(store), 6LL);
}

// Three readers polling faster than frames come, as the detection and saving threads do.
void TestFrameStore::everyReaderGetsEachFrameOnce() {
    TFrameStore store;
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<TReader>> readers;
    for (int r = 0; r < 3; ++r)
        readers.push_back(std::make_unique<TReader>(store, stop));
    const int frames = 20;
    for (long long number = 1; number <= frames; ++number) {
        store.publish(numberedFrame(number));
        QVERIFY(waitFor(
            [&] {
                for (const auto& reader : readers)
                    if (reader->last() != number) return false;
                return true;
            },
            5s));
    }
    // Time for a reader to take a frame twice, were that possible.
    std::this_thread::sleep_for(20ms);
    stop = true;
    std::vector<long long> expected;
    for (long long number = 1; number <= frames; ++number)
        expected.push_back(number);
    for (const auto& reader : readers) {
        reader->join();
        QCOMPARE(reader->taken(), expected);
    }
}

void TestFrameStore::readersOfAFastStreamSeeOnlyNewerFrames() {
    TFrameStore store;
    std::atomic<bool> stop{false};
    TReader first(store, stop);
    TReader second(store, stop);
    const long long frames = 2000;
    for (long long number = 1; number <= frames; ++number)
        store.publish(numberedFrame(number));
    // Each ends on the newest frame, whatever it skipped on the way.
    QVERIFY(waitFor([&] { return first.last() == frames && second.last() == frames; }, 5s));
    stop = true;
    for (TReader* reader : {&first, &second}) {
        reader->join();
        const std::vector<long long> taken = reader->taken();
        QVERIFY(!taken.empty() && taken.front() > 0);
        QVERIFY(strictlyRising(taken));
    }
}

// A reader busy with its frame (a detection pass) keeps it; the camera goes on publishing and
// other readers get the newer frames meanwhile.
void TestFrameStore::slowReaderDoesNotHoldUpTheStream() {
    TFrameStore store;
    store.publish(numberedFrame(1));
    std::promise<void> tookFirst;
    std::promise<void> release;
    std::vector<unsigned char> heldPixels;
    long long afterwards = 0;
    std::thread slow([&] {
        zkv::TZKVImage image;
        const bool took = store.take(&image);
        tookFirst.set_value();
        if (!took) return;
        release.get_future().wait_for(10s);
        heldPixels.assign(image.data, image.data + image.stride * image.height);
        afterwards = takeNumber(store);
    });
    const bool slowTook = tookFirst.get_future().wait_for(5s) == std::future_status::ready;
    auto writer = std::async(std::launch::async, [&] {
        for (long long number = 2; number <= 100; ++number)
            store.publish(numberedFrame(number));
    });
    const bool writerDone = writer.wait_for(5s) == std::future_status::ready;
    const long long seen = takeNumber(store);
    release.set_value();
    slow.join();
    QVERIFY(slowTook);
    QVERIFY2(writerDone, "publishing waited for a reader");
    QCOMPARE(seen, 100LL);
    // Its frame's pixels stayed as they were until it took the next one, the newest.
    QVERIFY(!heldPixels.empty());
    QCOMPARE(std::count(heldPixels.begin(), heldPixels.end(), 1), std::ptrdiff_t(heldPixels.size()));
    QCOMPARE(afterwards, 100LL);
}

// A reader waiting for the next frame is woken by it, not by its timeout; one that took the
// newest frame waits, bounded, for the next.
void TestFrameStore::waitingReaderWakesForEachNewFrame() {
    TFrameStore store;
    QVERIFY(!store.waitNew(10ms)); // nothing published yet: the wait runs out
    store.publish(numberedFrame(1));
    QVERIFY(store.waitNew(0ms)); // a frame this thread has not taken
    QCOMPARE(takeNumber(store), 1LL);
    QVERIFY(!store.waitNew(10ms));
    std::promise<void> waiting;
    auto woken = std::async(std::launch::async, [&] {
        takeNumber(store); // this thread's record: frame 1 taken
        waiting.set_value();
        const auto start = std::chrono::steady_clock::now();
        const bool got = store.waitNew(20s);
        return std::make_pair(got && takeNumber(store) == 2, std::chrono::steady_clock::now() - start);
    });
    waiting.get_future().wait();
    store.publish(numberedFrame(2));
    const auto [got, waited] = woken.get();
    QVERIFY(got);
    QVERIFY2(waited < 10s, "the reader waited out its timeout instead of being woken");
}

// A reader's record of what it took is not mistaken for frames of a new store at the same place.
void TestFrameStore::storeMadeWhereAnotherWasServesItsFrames() {
    alignas(TFrameStore) unsigned char place[sizeof(TFrameStore)];
    for (long long round = 1; round <= 3; ++round) {
        auto* store = new (place) TFrameStore();
        store->publish(numberedFrame(round));
        QCOMPARE(takeNumber(*store), round);
        store->~TFrameStore();
    }
}

QTEST_GUILESS_MAIN(TestFrameStore)
#include "tst_frameStore.moc"

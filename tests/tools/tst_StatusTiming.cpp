// The per-camera window of "frame arrival to block write" times, on a clock the test hands
// in, and the timing record the monitor's writer puts into a real block, read back by the
// host's C reader.
#include "HostkitBlock.h"

#include "hoststatus/TArrivalWindow.h"
#include "hoststatus/TStatusWriter.h"

#include <zkv_status.h>

#include <QtTest>

#include <utility>
#include <vector>

using hostkit::TestBlock;

namespace {
constexpr long long kMs = 1000000;
constexpr long long kSecond = 1000 * kMs;
// A clock start far from 0, where an arrival of 0 would mean "unknown".
constexpr long long kStart = 100000 * kSecond;

struct Sample {
    long long writtenNs; // after kStart
    long long latencyNs; // < 0: arrival unknown
};
using Samples = std::vector<Sample>;

Samples evenly(int count, long long firstNs, long long stepNs, long long latencyNs) {
    Samples out;
    for (int i = 0; i < count; ++i)
        out.push_back({firstNs + i * stepNs, latencyNs});
    return out;
}

Samples operator+(Samples a, const Samples& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void record(TArrivalWindow& window, const Samples& samples) {
    for (const Sample& s : samples)
        window.record(kStart + s.writtenNs, s.latencyNs < 0 ? 0 : kStart + s.writtenNs - s.latencyNs);
}

std::uint32_t p95Of(const TStatusSnapshot& s, int camera) {
    return s.arrival[camera].p95Us;
}
} // namespace

Q_DECLARE_METATYPE(Samples)

class TestStatusTiming : public QObject {
    Q_OBJECT
private slots:
    void windowGivesP95_data();
    void windowGivesP95();
    void windowRefreshesOnceASecond();
    void writerPutsRecordIntoBlock();
};

void TestStatusTiming::windowGivesP95_data() {
    QTest::addColumn<Samples>("samples");
    QTest::addColumn<long long>("askAtNs");
    QTest::addColumn<uint>("p95Us");
    QTest::addColumn<uint>("count");
    Samples oneToHundred;
    for (int i = 1; i <= 100; ++i)
        oneToHundred.push_back({i * kMs, (101 - i) * kMs}); // arriving in no order of size
    Samples oneToTwentyOne;
    for (int i = 1; i <= 21; ++i)
        oneToTwentyOne.push_back({i * kMs, i * kMs});
    const Samples slowThenFast = evenly(10, 0, kMs, 500 * kMs) + evenly(10, 30 * kSecond, kMs, 10 * kMs);

    QTest::newRow("none") << Samples() << 0LL << TArrivalStats::kNoSamples << 0u;
    QTest::newRow("arrival unknown") << Samples{{0, -1}} << 0LL << TArrivalStats::kNoSamples << 0u;
    QTest::newRow("arrival after the write")
        << Samples{{0, -5 * kMs}} << 0LL << TArrivalStats::kNoSamples << 0u;
    QTest::newRow("one frame, 5 ms") << Samples{{0, 5 * kMs}} << 0LL << 5000u << 1u;
    QTest::newRow("sub-millisecond") << Samples{{0, 1500}} << 0LL << 1u << 1u;
    QTest::newRow("1 to 100 ms: the 95th") << oneToHundred << 100 * kMs << 95000u << 100u;
    QTest::newRow("1 to 21 ms: rank 20 of 21") << oneToTwentyOne << 21 * kMs << 20000u << 21u;
    QTest::newRow("5 % slow frames do not count")
        << evenly(95, 0, kMs, 8 * kMs) + evenly(5, 95 * kMs, kMs, 900 * kMs) << 100 * kMs << 8000u << 100u;
    QTest::newRow("6 % slow frames do")
        << evenly(94, 0, kMs, 8 * kMs) + evenly(6, 94 * kMs, kMs, 900 * kMs) << 100 * kMs << 900000u << 100u;
    QTest::newRow("just under a minute: all count") << slowThenFast << 60 * kSecond - 1 << 500000u << 20u;
    QTest::newRow("a minute old: gone") << slowThenFast << 60 * kSecond + 9 * kMs << 10000u << 10u;
    QTest::newRow("all gone") << slowThenFast << 91 * kSecond << TArrivalStats::kNoSamples << 0u;
    // 3000 frames in 3 s: the window keeps the newest 2048, of which 48 are slow (2.3 %).
    QTest::newRow("more than it keeps: the oldest go")
        << evenly(1000, 0, kMs, 900 * kMs) + evenly(2000, 1000 * kMs, kMs, kMs) << 3 * kSecond << 1000u
        << uint(TArrivalWindow::kCapacity);
    QTest::newRow("two hours late") << Samples{{0, 7200 * kSecond}} << 0LL << TArrivalStats::kNoSamples - 1
                                    << 1u;
}

void TestStatusTiming::windowGivesP95() {
    QFETCH(Samples, samples);
    QFETCH(long long, askAtNs);
    QFETCH(uint, p95Us);
    QFETCH(uint, count);
    TArrivalWindow window;
    record(window, samples);
    const TArrivalStats stats = window.stats(kStart + askAtNs);
    QCOMPARE(uint(stats.p95Us), p95Us);
    QCOMPARE(uint(stats.samples), count);
}

// Between refreshes the figures hold, except that a window coming to or going from no samples
// says so at once.
void TestStatusTiming::windowRefreshesOnceASecond() {
    TArrivalWindow window;
    const auto at = [](long long ns) { return kStart + ns; };
    const auto check = [&](long long askNs, std::uint32_t p95, std::uint32_t samples) {
        const TArrivalStats s = window.stats(at(askNs));
        return s.p95Us == p95 && s.samples == samples;
    };
    QVERIFY(check(0, TArrivalStats::kNoSamples, 0));
    record(window, {{100 * kMs, 10 * kMs}});
    QVERIFY(check(100 * kMs, 10000, 1)); // the first sample, at once
    record(window, {{600 * kMs, 50 * kMs}});
    QVERIFY(check(600 * kMs, 10000, 1));  // within the second: the figures hold
    QVERIFY(check(1100 * kMs, 50000, 2)); // a second on: the p95 of {10, 50}
    QVERIFY(check(60500 * kMs, 50000, 1));
    QVERIFY(check(60700 * kMs, TArrivalStats::kNoSamples, 0)); // the last one went: at once
    record(window, {{60800 * kMs, 7 * kMs}});
    QVERIFY(check(60800 * kMs, 7000, 1)); // and back: at once
}

// What the writer puts into a real shared memory block is what a host program reads.
void TestStatusTiming::writerPutsRecordIntoBlock() {
    TestBlock shared(hostkit::privateName("writer"), hostkit::kBlockSize);
    QVERIFY(shared.ok());
    TStatusWriter writer;
    const QByteArray time("2026-01-01 00:00:00.000");
    const long long before = hostkit::monotonicNs();
    writer.writeState(shared.bytes(), 2, true, time.toStdString(), before - 30 * kMs);
    writer.writeState(shared.bytes(), 3, false, std::string(300, 'l'), 0);
    const long long after = hostkit::monotonicNs();

    // The layout a reader without the header relies on.
    const unsigned char* record2 = shared.bytes() + hostkit::kSlotOffset[2] + hostkit::kTimingOffset;
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(record2), 4), hostkit::kTimingMarker);

    zkv_status_block block = {};
    QCOMPARE(zkv_status_open(&block, shared.name().constData()), int(ZKV_STATUS_OK));
    zkv_camera_timing timing;
    QCOMPARE(zkv_status_read_timing(&block, 2, &timing), int(ZKV_STATUS_OK));
    QVERIFY(timing.written_ns >= before && timing.written_ns <= after);
    QVERIFY(timing.age_ns >= 0 && timing.age_ns <= hostkit::monotonicNs() - before);
    QVERIFY2(timing.arrival_p95_us >= 30000 && timing.arrival_p95_us <= 30000 + (after - before) / 1000,
             qPrintable(QString::number(timing.arrival_p95_us)));
    QCOMPARE(uint(timing.arrival_samples), 1u);
    const TStatusSnapshot snapshot = writer.snapshot(shared.bytes());
    QCOMPARE(p95Of(snapshot, 2), timing.arrival_p95_us);
    QCOMPARE(snapshot.arrival[2].samples, timing.arrival_samples);

    zkv_camera_status status;
    QCOMPARE(zkv_status_read_camera(&block, 2, &status), int(ZKV_STATUS_OK));
    QCOMPARE(int(status.person), 1);
    QCOMPARE(QByteArray(status.time_text), time);

    // A text too long for the slot is cut before the record; no known arrival is no sample.
    QCOMPARE(zkv_status_read_camera(&block, 3, &status), int(ZKV_STATUS_OK));
    QCOMPARE(QByteArray(status.time_text), QByteArray(ZKV_STATUS_TIME_TEXT_MAX, 'l'));
    QCOMPARE(zkv_status_read_timing(&block, 3, &timing), int(ZKV_STATUS_OK));
    QCOMPARE(timing.arrival_p95_us, TArrivalStats::kNoSamples);
    QCOMPARE(uint(timing.arrival_samples), 0u);
    QCOMPARE(p95Of(writer.snapshot(shared.bytes()), 3), TArrivalStats::kNoSamples);

    // Never written: no record, as in a block of an older monitor.
    QCOMPARE(zkv_status_read_timing(&block, 0, &timing), int(ZKV_STATUS_NO_TIMING));

    // Every write renews the record; the window adds the new frame.
    writer.writeState(shared.bytes(), 2, false, time.toStdString(), hostkit::monotonicNs() - 80 * kMs);
    zkv_camera_timing again;
    QCOMPARE(zkv_status_read_timing(&block, 2, &again), int(ZKV_STATUS_OK));
    QVERIFY(again.written_ns > timing.written_ns);
    QCOMPARE(zkv_status_read_camera(&block, 2, &status), int(ZKV_STATUS_OK));
    QCOMPARE(int(status.person), 0);
    zkv_status_close(&block);
}

QTEST_GUILESS_MAIN(TestStatusTiming)
#include "tst_StatusTiming.moc"

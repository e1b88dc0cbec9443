// How bench_response reads a camera's run: the clip sent and the block changes a host saw.
#include "TResponseFigures.h"

#include <QtTest>

namespace {
constexpr std::int64_t kMs = 1000000;
constexpr std::int64_t kFrameMs = 40;
// Release figures are what is left after this hold is taken off the time since the people left.
constexpr int kHoldMs = 1000;
// Frames 0-49 empty, 50-99 people, 100-299 empty, 300-349 people, 350-499 empty.
constexpr int kFrames = 500;
// In ms the stretches with people run from 2000 to 4000 and from 12000 to 14000.
constexpr std::int64_t kEnter1 = 50 * kFrameMs;
constexpr std::int64_t kLeave1 = 100 * kFrameMs;
constexpr std::int64_t kEnter2 = 300 * kFrameMs;
constexpr std::int64_t kLeave2 = 350 * kFrameMs;
// Far from any real figure, since a release may well be negative. It is copied and never
// calculated with, so comparing it exactly works.
constexpr double kNo = -1e9; // not answered, or no release measured

std::vector<bool> people() {
    std::vector<bool> p(kFrames, false);
    for (int i = 50; i < 100; ++i)
        p[size_t(i)] = true;
    for (int i = 300; i < 350; ++i)
        p[size_t(i)] = true;
    return p;
}

// One play of the clip, frame i sent at fromMs + i * 40 ms.
TServedStream playFrom(std::int64_t fromMs) {
    // Only the send times move with fromMs; running times start at 0 in every play, as in a new
    // pipeline.
    TServedStream s;
    s.sub = true;
    for (int i = 0; i < kFrames; ++i)
        s.frames.push_back(TSentFrame{i, i * kFrameMs * kMs, (fromMs + i * kFrameMs) * kMs});
    return s;
}

std::vector<TServedStream> play() {
    return {playFrom(0)};
}

// Changes as (ms, person, running); running 1 from the start unless a change says otherwise.
TCameraTrace trace(const QList<QList<int>>& changes) {
    TCameraTrace t;
    t.changes.push_back({0, false, true});
    for (const QList<int>& c : changes)
        t.changes.push_back({c[0] * kMs, c[1] == 1, c[2] == 1});
    return t;
}

// The order of the three values is the one trace() reads them in.
QList<int> at(std::int64_t ms, int person, int running = 1) {
    return {int(ms), person, running};
}
} // namespace

class tst_ResponseFigures : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs the two by name and runs entries() once for each row of entries_data().
    void entries_data();
    void entries();
    void aNewPlayEndsTheOneBefore();
    void decisionsPerSecond();
    void percentiles();
};

void tst_ResponseFigures::entries_data() {
    QTest::addColumn<QList<QList<int>>>("changes");
    QTest::addColumn<QList<double>>("responses"); // per entry
    QTest::addColumn<QList<double>>("releases");  // per entry, over the hold
    QTest::addColumn<int>("notReady");
    QTest::addColumn<int>("falsePersons");
    QTest::addColumn<int>("drops");

    // The person byte rises at 2300, 300 ms after the entry at 2000, and falls at 5200: 5200 -
    // 4000 - 1000 = 200 ms over the hold.
    QTest::newRow("both answered and released")
        << QList<QList<int>>{at(kEnter1 + 300, 1), at(kLeave1 + 1200, 0), at(kEnter2 + 250, 1),
                             at(kLeave2 + 1100, 0)}
        << QList<double>{300, 250} << QList<double>{200, 100} << 0 << 0 << 0;
    // The rise at 4500 comes when the scene is empty again, yet it belongs to the entry at 2000
    // (2500 ms) and is no false person.
    QTest::newRow("an answer after the people left still counts")
        << QList<QList<int>>{at(kLeave1 + 500, 1), at(kLeave1 + 1600, 0), at(kEnter2 + 100, 1),
                             at(kLeave2 + 1000, 0)}
        << QList<double>{kLeave1 - kEnter1 + 500, 100} << QList<double>{600, 0} << 0 << 0 << 0;
    // The first entry was ready, with running 1 and no person at 2000, so it is unanswered without
    // counting as not ready.
    QTest::newRow("nothing said is not answered")
        << QList<QList<int>>{at(kEnter2 + 100, 1), at(kLeave2 + 1000, 0)} << QList<double>{kNo, 100}
        << QList<double>{kNo, 0} << 0 << 0 << 0;
    // The false person from 7000 is still there at 12000, so the second entry cannot be timed: the
    // rise at 12600 is no response and the fall at 15000 no release. The fall at 12500 has people
    // in view and counts as the drop.
    QTest::newRow("a person in the empty scene is false, and the entry it overlaps is not ready")
        << QList<QList<int>>{at(kEnter1 + 200, 1), at(kLeave1 + 1000, 0), at(kLeave1 + 3000, 1),
                             at(kEnter2 + 500, 0), at(kEnter2 + 600, 1),  at(kLeave2 + 1000, 0)}
        << QList<double>{200, kNo} << QList<double>{0, kNo} << 1 << 1 << 1;
    // Running is 0 from 1900 to 2100, across the entry at 2000, so the later rise and fall are not
    // measured. The second entry is ready but gets no answer.
    QTest::newRow("running 0 at the entry: not ready")
        << QList<QList<int>>{at(kEnter1 - 100, 0, 0), at(kEnter1 + 100, 0, 1), at(kEnter1 + 200, 1),
                             at(kLeave1 + 1000, 0)}
        << QList<double>{kNo, kNo} << QList<double>{kNo, kNo} << 1 << 0 << 0;
    // The falls at 2900 and 3800 are the two drops. After the second no person is left to release
    // at 4000, and the rise at 3100 neither changes the first response nor counts as false.
    QTest::newRow("a drop while people are in view: no release measured, no false person")
        << QList<QList<int>>{at(kEnter1 + 100, 1), at(kEnter1 + 900, 0), at(kEnter1 + 1100, 1),
                             at(kLeave1 - 200, 0), at(kEnter2 + 100, 1), at(kLeave2 + 1050, 0)}
        << QList<double>{100, 100} << QList<double>{kNo, 50} << 0 << 0 << 2;
    // Running falls at 4300, only 300 ms after the people left, so the release is 300 - 1000 =
    // -700 ms.
    QTest::newRow("running falling ends the person too")
        << QList<QList<int>>{at(kEnter1 + 100, 1), at(kLeave1 + 300, 0, 0), at(kLeave1 + 400, 0, 1),
                             at(kEnter2 + 100, 1), at(kLeave2 + 1000, 0)}
        << QList<double>{100, 100} << QList<double>{-700, 0} << 0 << 0 << 0;
}

void tst_ResponseFigures::entries() {
    QFETCH(QList<QList<int>>, changes);
    QFETCH(QList<double>, responses);
    QFETCH(QList<double>, releases);
    QFETCH(int, notReady);
    QFETCH(int, falsePersons);
    QFETCH(int, drops);
    const TCameraFigures f = cameraFigures(play(), people(), trace(changes), kHoldMs);
    QCOMPARE(int(f.entries.size()), 2);
    QCOMPARE(f.entries[0].enterNs, kEnter1 * kMs);
    QCOMPARE(f.entries[1].leaveNs, kLeave2 * kMs);
    int unready = 0;
    for (int i = 0; i < 2; ++i) {
        const TEntry& e = f.entries[size_t(i)];
        unready += e.ready ? 0 : 1;
        // An entry's figure is compared only when it was measured; otherwise the flag alone is
        // checked.
        QCOMPARE(e.answered, responses[i] != kNo);
        if (e.answered) QCOMPARE(e.responseMs, responses[i]);
        QCOMPARE(e.released, releases[i] != kNo);
        if (e.released) QCOMPARE(e.releaseOverHoldMs, releases[i]);
    }
    QCOMPARE(unready, notReady);
    QCOMPARE(f.falsePersons, falsePersons);
    QCOMPARE(f.dropsWithPeople, drops);
}

// The program connected again while the second stretch was being sent: that stretch is left
// out, and the new play's stretches count from their own send times.
void tst_ResponseFigures::aNewPlayEndsTheOneBefore() {
    // 13000 ms lies inside the second stretch, 12000 to 14000. The old play keeps its first entry,
    // and the new one adds two, entering at 15000 and 25000.
    const std::int64_t again = kEnter2 + 1000;
    const TCameraFigures f = cameraFigures({playFrom(0), playFrom(again)}, people(), trace({}), kHoldMs);
    QCOMPARE(int(f.entries.size()), 3);
    QCOMPARE(f.entries[0].enterNs, kEnter1 * kMs);
    QCOMPARE(f.entries[1].enterNs, (again + kEnter1) * kMs);
    QCOMPARE(f.entries[2].leaveNs, (again + kLeave2) * kMs);
}

// Time text changes from the first entry to the last frame sent; with people, inside the stretches.
void tst_ResponseFigures::decisionsPerSecond() {
    TCameraTrace t = trace({});
    for (std::int64_t ms = 0; ms < kFrames * kFrameMs; ms += 100)
        t.decisions.push_back(ms * kMs);
    // Adds 20 changes, at 12050 to 13950, midway between the regular ones, which doubles the rate
    // in the second stretch.
    for (std::int64_t ms = kEnter2 + 50; ms < kLeave2; ms += 100)
        t.decisions.push_back(ms * kMs);
    // The second batch was appended behind later times, and a trace runs in time order.
    std::sort(t.decisions.begin(), t.decisions.end());
    const TCameraFigures f = cameraFigures(play(), people(), t, kHoldMs);
    // The last frame, 499, is sent at 19960 ms, so the span is 17.96 s. The regular changes from
    // 2000 to 19900 are the 180 below.
    const double span = double((kFrames - 1) * kFrameMs - kEnter1) / 1000.0;
    QCOMPARE(f.decisionsPerS, double(180 + 20) / span);
    // 20 changes in the first stretch and 40 in the second, over 4 s with people.
    QCOMPARE(f.decisionsPerSWithPeople, 15.0);
}

void tst_ResponseFigures::percentiles() {
    std::vector<double> v;
    for (int i = 1; i <= 32; ++i)
        v.push_back(i);
    // The rank is rounded up to a whole value: 95 % of 32 is 30.4, so the 31st value is taken,
    // with no interpolation. An empty list gives 0.
    QCOMPARE(percentile(v, 50), 16.0);
    QCOMPARE(percentile(v, 95), 31.0);
    QCOMPARE(percentile(v, 99), 32.0);
    QCOMPARE(percentile(v, 100), 32.0);
    QCOMPARE(percentile({}, 50), 0.0);
}

// Runs without an application object, so a test added here cannot count on an event loop.
QTEST_APPLESS_MAIN(tst_ResponseFigures)
#include "tst_ResponseFigures.moc"

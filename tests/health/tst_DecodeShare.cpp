// When the work besides detection (decoding) alone takes more than the processor share:
// said once with the figure and the remedy, said back only when well inside, never for
// what detection itself spends. Fed with processor times a second apart.
#include "health/TDecodeShare.h"

#include <QtTest>

namespace {
constexpr int kProcessors = 2;
constexpr double kDetectionPercent = 40; // detection's own load, on top of every second

// The messages of a run where the work besides detection takes the listed per cent of all
// processors, second by second.
QStringList messages(int sharePercent, const QList<int>& decodePercents) {
    TDecodeShare share(sharePercent, kProcessors);
    TCpuSample now;
    now.wallSeconds = 1000;
    QStringList said;
    share.sample(now);
    for (int percent : decodePercents) {
        now.wallSeconds += 1;
        now.detectionCpuSeconds += kDetectionPercent / 100 * kProcessors;
        now.processCpuSeconds += (percent + kDetectionPercent) / 100 * kProcessors;
        const std::string text = share.sample(now);
        if (!text.empty()) said << QString::fromStdString(text);
    }
    return said;
}

QList<int> seconds(int count, int percent) {
    QList<int> each;
    for (int i = 0; i < count; ++i)
        each << percent;
    return each;
}

const QString kOver58 = "decoding takes 58 % of the processor, above the 30 % share: use the sub-stream for "
                        "detection or fewer cameras";
} // namespace

class TestDecodeShare : public QObject {
    Q_OBJECT
private slots:
    void saidOnceAndBackWithoutFlapping_data();
    void saidOnceAndBackWithoutFlapping();
};

void TestDecodeShare::saidOnceAndBackWithoutFlapping_data() {
    QTest::addColumn<int>("share");
    QTest::addColumn<QList<int>>("decode");
    QTest::addColumn<QStringList>("said");
    QTest::newRow("inside, detection on top") << 30 << seconds(30, 25) << QStringList();
    QTest::newRow("over, said once") << 30 << seconds(30, 58) << QStringList{kOver58};
    QTest::newRow("shorter than a window") << 30 << seconds(4, 90) << QStringList();
    QList<int> nearShare = seconds(10, 58);
    for (int i = 0; i < 30; ++i)
        nearShare << (i % 2 ? 32 : 27);
    QTest::newRow("near the share, no flapping") << 30 << nearShare << QStringList{kOver58};
    QTest::newRow("back well inside, then over again")
        << 30 << seconds(10, 58) + seconds(10, 10) + seconds(10, 45)
        << QStringList{kOver58, "decoding takes 10 % of the processor again, inside the 30 % share",
                       "decoding takes 45 % of the processor, above the 30 % share: use the sub-stream for "
                       "detection or fewer cameras"};
    QTest::newRow("no share set") << 0 << seconds(30, 90) << QStringList();
}

void TestDecodeShare::saidOnceAndBackWithoutFlapping() {
    QFETCH(int, share);
    QFETCH(QList<int>, decode);
    QFETCH(QStringList, said);
    QCOMPARE(messages(share, decode), said);
}

QTEST_MAIN(TestDecodeShare)
#include "tst_DecodeShare.moc"

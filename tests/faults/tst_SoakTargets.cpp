// The soak benchmark's verdict: growth is judged between a baseline and a final window that
// share no sample, and a missed target (or a run too short to judge) ends it with status 3.
#include <ProgramRun.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {
struct SoakRun {
    int exitCode = -1;
    QJsonObject report;
    QByteArray err;
};

SoakRun runSoak(const QStringList& args) {
    const zkvtest::TProgramRun run =
        zkvtest::runProgram("bench_soak", QStringList{"--cameras", "1"} + args, 90000);
    SoakRun r;
    if (!run.finished) return r;
    r.exitCode = run.exitCode;
    r.report = QJsonDocument::fromJson(run.out).object();
    r.err = run.err;
    return r;
}
} // namespace

class TestSoakTargets : public QObject {
    Q_OBJECT
private slots:
    void missedTargetEndsWithStatus3();
    void runTooShortToJudgeEndsWithStatus3();
};

void TestSoakTargets::missedTargetEndsWithStatus3() {
    // No run can shrink its memory by ten times its size: the target is missed for certain.
    const SoakRun r =
        runSoak({"--duration", "10", "--interval", "2", "--warmup", "2", "--max-rss-growth-pct", "-1000"});
    QVERIFY2(r.exitCode == 3, r.err.constData());
    QVERIFY2(r.err.contains("target missed: resident memory grew"), r.err.constData());
    QCOMPARE(r.report.value("targets_met").toBool(true), false);
    const QJsonArray baseline = r.report.value("baseline_window_s").toArray();
    const QJsonArray final = r.report.value("final_window_s").toArray();
    QCOMPARE(baseline.size(), 2);
    QCOMPARE(final.size(), 2);
    QVERIFY(baseline.at(0).toDouble() >= 2);
    QVERIFY(baseline.at(1).toDouble() < final.at(0).toDouble());
}

void TestSoakTargets::runTooShortToJudgeEndsWithStatus3() {
    const SoakRun r = runSoak({"--duration", "2", "--interval", "2", "--warmup", "2"});
    QVERIFY2(r.exitCode == 3, r.err.constData());
    QCOMPARE(r.report.value("targets_missed").toArray().at(0).toString(),
             QString("too few samples after the warm-up to compare two windows"));
}

QTEST_GUILESS_MAIN(TestSoakTargets)
#include "tst_SoakTargets.moc"

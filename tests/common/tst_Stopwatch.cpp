// The stopwatch exported by both deliverables.
#include "TestSupport.h"
#include "TimeOperator.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <iostream>
#include <sstream>
#include <thread>

// Checks the stopwatch in two ways: by running it against real sleeps, and by looking for its
// members in the symbol tables of the two built files. The timing checks use lower bounds a little
// under the sleep, or a second timer as upper bound, so a busy machine does not fail them.
class TestStopwatch : public QObject {
    Q_OBJECT
private slots:
    void elapsedDoesNotRestart();
    void outWritesThreeLinesAndRestarts();
    void debugReportHasThreeDecimals();
    void assignmentCopiesStart();
    void exportedByBothDeliverables_data();
    void exportedByBothDeliverables();
};

void TestStopwatch::elapsedDoesNotRestart() {
    TimeOperator::calcTime watch;
    const double a = watch.elapsed();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double b = watch.elapsed();
    QVERIFY(a >= 0);
    // Elapsed time is in milliseconds. The sleep lasts at least 5, so asking for 4 leaves room for
    // rounding.
    QVERIFY(b >= a + 4.0);
}

void TestStopwatch::outWritesThreeLinesAndRestarts() {
    TimeOperator::calcTime watch;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ostringstream captured;
    // The stopwatch prints to std::cout, so its buffer is swapped for the call. It is put back
    // before the first check, because a failing check returns at once and would leave std::cout
    // writing to a destroyed buffer.
    std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
    // Started before the report, so it has run at least as long as a watch that the report
    // restarts; that makes it a sure upper bound below.
    QElapsedTimer sinceReport;
    sinceReport.start();
    watch.out("abc");
    std::cout.rdbuf(old);
    const QStringList lines = QString::fromStdString(captured.str()).split('\n');
    QCOMPARE(lines.size(), 4); // three lines and the final newline
    QCOMPARE(lines[0], QString("abc"));
    QVERIFY2(QRegularExpression("^elasped time:[0-9.]+s$").match(lines[1]).hasMatch(), qPrintable(lines[1]));
    // Skips the 13 characters of "elasped time:" and drops the final s, which leaves the number:
    // at least 19 after a sleep of 20 milliseconds.
    QVERIFY(lines[1].mid(13).chopped(1).toDouble() >= 19.0);
    QCOMPARE(lines[2], QString("ms"));
    // Restarted by the report, however long this thread waited since.
    QVERIFY(watch.elapsed() <= sinceReport.nsecsElapsed() / 1e6);
}

void TestStopwatch::debugReportHasThreeDecimals() {
    zkvtest::LogCapture log;
    TimeOperator::calcTime watch;
    watch.outDebugMsg("step");
    const QStringList debug = log.texts(zkv::LK_DEBUG);
    QCOMPARE(debug.size(), 1);
    // The label is joined to "cost" without a space, so "step" gives "stepcost: ".
    QVERIFY2(QRegularExpression("^stepcost: [0-9]+\\.[0-9]{3} ms$").match(debug[0]).hasMatch(),
             qPrintable(debug[0]));
}

void TestStopwatch::assignmentCopiesStart() {
    TimeOperator::calcTime older;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    TimeOperator::calcTime newer;
    newer = older;
    // newer was made after the sleep and would read about 0 with its own start; 9 or more shows
    // that it took over the start of older.
    QVERIFY(newer.elapsed() >= 9.0);
}

void TestStopwatch::exportedByBothDeliverables_data() {
    QTest::addColumn<QString>("deliverable");
    QTest::newRow("monitor program") << ZKV_MONITOR_FILE;
    QTest::newRow("IPC library") << ZKV_IPC_FILE;
}

// Other programs reach the class through the dynamic symbol table of either deliverable.
void TestStopwatch::exportedByBothDeliverables() {
    QFETCH(QString, deliverable);
    QProcess nm;
    // -D reads the dynamic symbols, --defined-only leaves out those merely imported, and -C turns
    // them into the C++ names searched for below.
    nm.start("nm", {"-D", "--defined-only", "-C", deliverable});
    QVERIFY(nm.waitForFinished(30000));
    QCOMPARE(nm.exitCode(), 0);
    const QString symbols = QString::fromUtf8(nm.readAllStandardOutput());
    // The names that take a string stop after "std::", because how the string type is spelled out
    // depends on the standard library's ABI.
    for (const char* member :
         {"calcTime::calcTime()", "calcTime::elapsed() const", "calcTime::reset()", "calcTime::out(std::",
          "calcTime::outDebugMsg(std::", "calcTime::operator=(TimeOperator::calcTime const&)",
          "calcTime::operator=(TimeOperator::calcTime&&)"})
        QVERIFY2(symbols.contains(QString("TimeOperator::") + member), member);
}

QTEST_GUILESS_MAIN(TestStopwatch)
#include "tst_Stopwatch.moc"

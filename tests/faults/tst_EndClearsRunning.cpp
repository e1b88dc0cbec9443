// However the program ends while a camera's detection runs, the running flags are 0
// afterwards: a host must never read a dead monitor's "running 1, person 0" as "nobody in
// view". A crash still ends with the signal it would have ended with.
#include "FaultSupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using zkvtest::MonitorProcess;
using zkvtest::StatusBlockView;

class TestEndClearsRunning : public QObject {
    Q_OBJECT
private slots:
    void runningFlagsEndAtZero_data();
    void runningFlagsEndAtZero();
};

namespace {
constexpr int kNoSignal = 0;
}

void TestEndClearsRunning::runningFlagsEndAtZero_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("signal");
    // The signal the process ends with, or 0 for a normal exit with code 0.
    QTest::addColumn<int>("endsWith");
    QTest::addColumn<QString>("said");
    QTest::newRow("SIGTERM quits") << "ZKVMonitor" << SIGTERM << kNoSignal << "termination signal 15";
    QTest::newRow("SIGINT quits") << "ZKVMonitor" << SIGINT << kNoSignal << "termination signal 2";
    QTest::newRow("SIGSEGV") << "ZKVMonitor" << SIGSEGV << SIGSEGV << "";
    QTest::newRow("SIGABRT") << "ZKVMonitor" << SIGABRT << SIGABRT << "";
    QTest::newRow("uncaught exception")
        << "faults_monitor_throws" << kNoSignal << SIGABRT << "what():  test hook throws";
}

void TestEndClearsRunning::runningFlagsEndAtZero() {
    QFETCH(QString, program);
    QFETCH(int, signal);
    QFETCH(int, endsWith);
    QFETCH(QString, said);
    QTemporaryDir home;
    MonitorProcess monitor(home.path(), false);
    monitor.process().setProgram(QCoreApplication::applicationDirPath() + "/" + program);
    QVERIFY(zkvfaults::prepareOneCameraRun(monitor));
    zkvfaults::TOutput output(monitor, home.path() + "/output.txt");
    QVERIFY(monitor.start());
    StatusBlockView block;
    QVERIFY2(zkvfaults::waitUntilDetecting(block, {0}), qPrintable(output.text()));

    if (signal != kNoSignal) ::kill(pid_t(monitor.process().processId()), signal);
    QVERIFY2(monitor.waitForExit(20000), qPrintable(output.text()));
    QCOMPARE(block.running(0), 0);
    if (endsWith == kNoSignal) {
        QCOMPARE(monitor.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(monitor.exitCode(), 0);
    } else {
        QCOMPARE(monitor.process().exitStatus(), QProcess::CrashExit);
        QCOMPARE(monitor.exitCode(), endsWith);
    }
    const QString told = output.text() + monitor.logText();
    QVERIFY2(told.contains(said), qPrintable(told));
}

QTEST_GUILESS_MAIN(TestEndClearsRunning)
#include "tst_EndClearsRunning.moc"

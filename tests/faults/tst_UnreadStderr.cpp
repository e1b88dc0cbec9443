// A standard error that nobody reads (a full pipe) costs log lines, never passes: detection
// goes on and the program still ends in time when asked to.
#include "FaultSupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using zkvtest::MonitorProcess;
using zkvtest::StatusBlockView;

namespace {
// The read end of a pipe that nobody reads; the write end becomes the program's stderr.
class TUnreadPipe {
public:
    TUnreadPipe() {
        int fds[2];
        if (pipe(fds) != 0) return;
        mRead = fds[0];
        mWrite = fds[1];
        fcntl(mRead, F_SETFD, FD_CLOEXEC);
    }
    ~TUnreadPipe() {
        if (mWrite >= 0) close(mWrite);
        if (mRead >= 0) close(mRead);
    }
    int writeEnd() const { return mWrite; }
    // Full: not even one more piece of PIPE_BUF bytes would go in without waiting.
    bool isFull() const {
        pollfd p{mWrite, POLLOUT, 0};
        return poll(&p, 1, 0) == 0;
    }

private:
    int mRead = -1;
    int mWrite = -1;
};
} // namespace

class TestUnreadStderr : public QObject {
    Q_OBJECT
private slots:
    void fullPipeCostsLinesNotPasses();
};

void TestUnreadStderr::fullPipeCostsLinesNotPasses() {
    QTemporaryDir home;
    TUnreadPipe pipe;
    QVERIFY(pipe.writeEnd() >= 0);
    MonitorProcess monitor(home.path(), false);
    QVERIFY(zkvfaults::prepareOneCameraRun(monitor));
    // The shell hands the pipe to the program as its standard error, then becomes it.
    monitor.process().setProgram("/bin/sh");
    monitor.process().setStandardOutputFile(QProcess::nullDevice());
    monitor.process().setStandardErrorFile(QProcess::nullDevice());
    QVERIFY(monitor.start({"-c", QString("exec \"$0\" 2>/proc/self/fd/%1").arg(pipe.writeEnd()),
                           QCoreApplication::applicationDirPath() + "/faults_monitor_chatty"}));

    StatusBlockView block;
    QVERIFY2(zkvfaults::waitUntilDetecting(block, {0}), qPrintable(monitor.logText()));
    QVERIFY(zkvfaults::waitFor([&] { return pipe.isFull(); }, 30000));
    const qint64 standstill = zkvfaults::longestStandstill(block, 0, 5000);
    QVERIFY2(standstill < 2000, qPrintable(QString("time text stood still for %1 ms").arg(standstill)));
    QCOMPARE(block.running(0), 1);
    QVERIFY2(monitor.stop(), qPrintable(monitor.logText()));
    QCOMPARE(block.running(0), 0);
}

QTEST_GUILESS_MAIN(TestUnreadStderr)
#include "tst_UnreadStderr.moc"

// A stop is prompt and clean whatever the program waits for: SIGTERM or SIGINT while a
// saving delay of almost 10 s runs, or while the log file takes no more bytes (a write()
// that never returns, as on a network share gone away), ends it with status 0 within 5 s,
// the running flags at 0 and both instance locks free.
//
// The hung log is a named pipe in the log file's place, filled to the brim and held open
// by this test without ever being read: the monitor opens it as usual, and its first write
// to the log blocks for good.
#include "FaultSupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using zkvtest::MonitorProcess;
using zkvtest::StatusBlockView;

namespace {

constexpr int kStopBoundMs = 5000;
constexpr int kLongestDelayMs = 9999;

// A pipe that takes not one byte more, for as long as this lives.
class TFullPipe {
public:
    explicit TFullPipe(const QString& path) : mPath(path) {
        const QByteArray name = QFile::encodeName(path);
        if (mkfifo(name.constData(), 0640) != 0) return;
        mRead = open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const int write = open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (mRead < 0 || write < 0) return;
        const std::vector<char> filler(4096, 'x');
        // Big pieces first, then single bytes for what is left of the last page.
        for (size_t piece : {filler.size(), size_t(1)})
            while (::write(write, filler.data(), piece) > 0) {
            }
        close(write);
        mOk = true;
    }
    ~TFullPipe() {
        if (mRead >= 0) close(mRead);
    }
    bool isValid() const { return mOk; }

private:
    QString mPath;
    int mRead = -1;
    bool mOk = false;
};

// True when a thread of process pid sits in write() on path.
bool writeBlocksOn(qint64 pid, const QString& path) {
    const QString proc = QString("/proc/%1").arg(pid);
    for (const QString& task : QDir(proc + "/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QList<QByteArray> call = zkvfaults::readFile(proc + "/task/" + task + "/syscall").split(' ');
        if (call.size() < 2 || call[0].toLong() != SYS_write) continue;
        const QString fd = QString::number(call[1].toLongLong(nullptr, 16));
        if (QFileInfo(proc + "/fd/" + fd).symLinkTarget() == path) return true;
    }
    return false;
}

// True when an exclusive lock on the open file fd would be granted now; the lock is let go.
bool lockFree(int fd) {
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    flock(fd, LOCK_UN);
    return true;
}

// The two locks a running monitor holds: its lock file and its status block.
class TInstanceLocks {
public:
    explicit TInstanceLocks(const QString& monitorDir)
        : mFile(open(QFile::encodeName(monitorDir + "/ZKVMonitor.lock").constData(), O_RDONLY | O_CLOEXEC)),
          mBlock(shm_open(StatusBlockView::name().constData(), O_RDONLY, 0)) {}
    ~TInstanceLocks() {
        if (mFile >= 0) close(mFile);
        if (mBlock >= 0) close(mBlock);
    }
    bool held() const { return !lockFree(mFile) && !lockFree(mBlock); }
    bool free() const { return lockFree(mFile) && lockFree(mBlock); }

private:
    int mFile;
    int mBlock;
};

QJsonObject withSavingDelay(QJsonObject settings, int delayMs) {
    QJsonObject camera = settings["camera1"].toObject();
    camera["saveImgDelayTime"] = delayMs;
    settings["camera1"] = camera;
    return settings;
}

} // namespace

class TestPromptStop : public QObject {
    Q_OBJECT
private slots:
    void stopIsPromptAndClean_data();
    void stopIsPromptAndClean();
};

void TestPromptStop::stopIsPromptAndClean_data() {
    QTest::addColumn<bool>("hungLog");
    QTest::addColumn<int>("signal");
    QTest::newRow("saving delay, SIGTERM") << false << SIGTERM;
    QTest::newRow("saving delay, SIGINT") << false << SIGINT;
    QTest::newRow("hung log, SIGTERM") << true << SIGTERM;
    QTest::newRow("hung log, SIGINT") << true << SIGINT;
}

void TestPromptStop::stopIsPromptAndClean() {
    QFETCH(bool, hungLog);
    QFETCH(int, signal);
    QTemporaryDir home;
    MonitorProcess monitor(home.path(), false);
    QVERIFY(QDir().mkpath(monitor.monitorDir()));
    const QString logPath = monitor.monitorDir() + "/ZKVMonitor.log";
    std::unique_ptr<TFullPipe> log;
    if (hungLog) {
        log = std::make_unique<TFullPipe>(logPath);
        QVERIFY(log->isValid());
    } else {
        monitor.process().setProgram(QCoreApplication::applicationDirPath() + "/faults_monitor_saving");
    }
    const QJsonObject settings = zkvfaults::simSettings({zkvtest::mediaPath("people.mp4")});
    QVERIFY(zkvfaults::writeSettings(monitor.monitorDir(),
                                     hungLog ? settings : withSavingDelay(settings, kLongestDelayMs)));
    StatusBlockView::removeBlock();
    zkvfaults::TOutput output(monitor, home.path() + "/output.txt");
    QVERIFY(monitor.start());
    const qint64 pid = monitor.process().processId();

    StatusBlockView block;
    QVERIFY2(zkvfaults::waitUntilDetecting(block, {0}), qPrintable(output.text()));
    // Reading the log would drain the pipe: the hung case looks at the writing thread instead.
    if (hungLog)
        QVERIFY2(zkvfaults::waitFor([&] { return writeBlocksOn(pid, logPath); }, 10000),
                 qPrintable(output.text()));
    else
        QVERIFY2(monitor.waitForLog("保存图片的文件夹:"), qPrintable(output.text()));
    TInstanceLocks locks(monitor.monitorDir());
    QVERIFY(locks.held());

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(::kill(pid_t(pid), signal), 0);
    QVERIFY2(monitor.waitForExit(kStopBoundMs), qPrintable(output.text()));
    const qint64 stopMs = clock.elapsed();
    QVERIFY2(stopMs < kStopBoundMs, qPrintable(QString("ended after %1 ms").arg(stopMs)));
    QCOMPARE(monitor.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(monitor.exitCode(), 0);
    for (int camera = 0; camera < 4; ++camera)
        QCOMPARE(block.running(camera), 0);
    QVERIFY(locks.free());
    qInfo("ended %lld ms after the signal", stopMs);
}

QTEST_GUILESS_MAIN(TestPromptStop)
#include "tst_PromptStop.moc"

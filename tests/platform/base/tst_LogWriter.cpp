// The log writer thread: a thread that logs never waits for a slow output or a standard
// error nobody reads; what is lost is counted and reported, and the order is kept.
#include "TThreadGate.h"

#include <zkvFunctions.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

#include <fcntl.h>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int kBoundMs = 10000;

// Logs count debug lines "line <i>" on a thread of its own; true when that ended in time.
// The thread is left behind when it did not, so a failure cannot hang the test.
bool logLines(int count) {
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> done = ended->get_future();
    std::thread([count, ended] {
        for (int i = 0; i < count; ++i)
            zkv::outPutDebugString("line " + std::to_string(i));
        ended->set_value();
    }).detach();
    return done.wait_for(std::chrono::milliseconds(kBoundMs)) == std::future_status::ready;
}

// Standard error is a pipe that is full and that nobody reads while this is alive.
class TFullStderr {
public:
    TFullStderr() {
        mSaved = dup(STDERR_FILENO);
        int fds[2];
        mOk = mSaved >= 0 && pipe(fds) == 0;
        if (!mOk) return;
        mRead = fds[0];
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
        const QByteArray filler(4096, 'x');
        ssize_t n;
        while ((n = write(fds[1], filler.constData(), size_t(filler.size()))) > 0)
            mFilled += int(n);
        fcntl(fds[1], F_SETFL, 0); // as blocking as a standard error normally is
        mOk = dup2(fds[1], STDERR_FILENO) == STDERR_FILENO;
        close(fds[1]);
    }
    ~TFullStderr() {
        if (mSaved >= 0) dup2(mSaved, STDERR_FILENO);
        if (mSaved >= 0) close(mSaved);
        if (mRead >= 0) close(mRead);
    }
    bool isValid() const { return mOk; }
    int filled() const { return mFilled; }
    QByteArray readAll() {
        QByteArray out;
        int n = 0;
        while (ioctl(mRead, FIONREAD, &n) == 0 && n > 0) {
            QByteArray chunk(n, '\0');
            const ssize_t got = read(mRead, chunk.data(), size_t(n));
            if (got <= 0) break;
            out += chunk.left(int(got));
        }
        return out;
    }

private:
    bool mOk = false;
    int mSaved = -1;
    int mRead = -1;
    int mFilled = 0;
};

// Shared by a gated writer and its calls: a call waits until the gate is open, then records
// its line.
class TGate {
public:
    void pass(const std::string& text) {
        mGate.pass();
        std::lock_guard<std::mutex> lock(mMutex);
        mTexts << QString::fromStdString(text);
    }
    bool waitEntered(int ms) { return mGate.waitEntered(ms); }
    void open() { mGate.open(); }
    QStringList texts() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mTexts;
    }

private:
    TThreadGate mGate;
    std::mutex mMutex;
    QStringList mTexts;
};

// A writer that waits at its first line until opened, and records what it gets. Its calls
// own the gate, as a writer must own what it uses.
class TGatedWriter {
public:
    TGatedWriter()
        : mId(zkv::addLogWriter([gate = mGate](const zkv::LogLine& line) { gate->pass(line.text); })) {}
    ~TGatedWriter() {
        open();
        remove();
    }
    void open() { mGate->open(); }
    void remove() {
        if (mId) zkv::removeLogWriter(mId);
        mId = 0;
    }
    QStringList texts() { return mGate->texts(); }
    std::shared_ptr<TGate> gate() const { return mGate; }

private:
    std::shared_ptr<TGate> mGate = std::make_shared<TGate>();
    int mId = 0;
};

} // namespace

class TestLogWriter : public QObject {
    Q_OBJECT
private slots:
    void slowWriterLosesCountedLinesInOrder();
    void fullStderrLosesCountedLines();
    void stuckWriterIsLeftBehind();
};

// While an output is stuck, logging goes on; the lines that did not fit are reported in
// their place, and every line is either written or counted.
void TestLogWriter::slowWriterLosesCountedLinesInOrder() {
    zkv::setStderrEcho(false);
    QStringList texts;
    {
        TGatedWriter writer;
        QVERIFY(logLines(3000));
        writer.open();
        QVERIFY(zkv::flushLog(kBoundMs));
        texts = writer.texts();
    }
    zkv::setStderrEcho(true);
    const QRegularExpression lost("^(\\d+) log lines lost$");
    int expected = 0;
    int reports = 0;
    for (const QString& text : texts) {
        const QRegularExpressionMatch m = lost.match(text);
        if (m.hasMatch()) {
            expected += m.captured(1).toInt();
            ++reports;
        } else {
            QCOMPARE(text, QString("line %1").arg(expected++));
        }
    }
    QCOMPARE(expected, 3000);
    QVERIFY(reports >= 1);
    QVERIFY(lost.match(texts.last()).hasMatch());
}

// A standard error that takes nothing holds neither the caller nor the writer thread;
// once it takes lines again, the first says how many it lost.
void TestLogWriter::fullStderrLosesCountedLines() {
    TFullStderr stderrPipe;
    QVERIFY(stderrPipe.isValid());
    QVERIFY(logLines(200));
    QVERIFY(zkv::flushLog(kBoundMs));
    QCOMPARE(stderrPipe.readAll(), QByteArray(stderrPipe.filled(), 'x'));
    zkv::APPshowMessage("after", zkv::LK_FAILURE);
    QVERIFY(zkv::flushLog(kBoundMs));
    QCOMPARE(stderrPipe.readAll(), QByteArray("200 log lines lost\nerror: after\n"));
}

// An output that hangs (a network share gone away) holds a flush and the removal of its
// writer only until its call has lasted a second; the call is left to finish with what it
// owns, and the writer is not called again.
void TestLogWriter::stuckWriterIsLeftBehind() {
    zkv::setStderrEcho(false);
    std::shared_ptr<TGate> gate;
    {
        TGatedWriter writer;
        gate = writer.gate();
        zkv::outPutDebugString("the call that hangs");
        QVERIFY(gate->waitEntered(kBoundMs));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!zkv::flushLog(kBoundMs));
        writer.remove();
        QVERIFY2(clock.elapsed() < kBoundMs / 2, qPrintable(QString("%1 ms").arg(clock.elapsed())));
        zkv::outPutDebugString("after the removal");
    }
    // Until the opened call has returned, it still counts as stuck.
    QTRY_VERIFY_WITH_TIMEOUT(zkv::flushLog(100), kBoundMs);
    zkv::setStderrEcho(true);
    QCOMPARE(gate->texts(), QStringList{"the call that hangs"});
    QCOMPARE(gate.use_count(), 1L); // the call let go of what it owned once it returned
}

QTEST_GUILESS_MAIN(TestLogWriter)
#include "tst_LogWriter.moc"

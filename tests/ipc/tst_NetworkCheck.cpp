// The network check against the real ping on the loopback interface, and its command line
// and reply parsing against a stand-in ping that records its arguments.

#include <NetworkCheck.h>
#include <TestSupport.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Loopback only: 127.0.0.1 answers; a link-local address scoped to the loopback interface
// never does, and no packet leaves the machine.
const char kReachable[] = "127.0.0.1";
const char kUnreachable[] = "fe80::1%lo";

const QString kNoNetwork = QString::fromUtf8("checkNetwork 没有联网");
const QString kPublicOnly = QString::fromUtf8("checkNetwork 外网");
const QString kIntranet = QString::fromUtf8("checkNetwork Telvaro内网");
const QString kNotIntranet = QString::fromUtf8("checkNetwork 不是Telvaro内网");
const QString kUnfinished =
    "network check: ping did not end within 4 s, or the check was stopped; taken as no network";

// Keeps just the verdict lines. The message about an unfinished ping begins with "network check"
// and so is left out; tests look for it separately.
QStringList checkLines(const zkvtest::LogCapture& log) {
    return log.texts(zkv::LK_DEBUG).filter(QRegularExpression("^checkNetwork "));
}

// A ping stand-in first in PATH: logs its arguments and prints the reply file named after
// the host (its last argument), if there is one.
class FakePing {
public:
    FakePing()
        : mPath("PATH", mDir.path().toLocal8Bit()), mDirEnv("FAKE_PING_DIR", mDir.path().toLocal8Bit()) {
        QFile script(mDir.filePath("ping"));
        script.open(QIODevice::WriteOnly);
        // The empty loop leaves the last argument in host. The call is logged before any hang, so
        // a test can see that a ping has started. With exec the sleep takes the shell's place, so
        // killing the ping leaves no child behind. The exit code is 0 even without a reply file,
        // so only the output can tell an answer from silence.
        script.write("#!/bin/sh\n"
                     "for host; do :; done\n"
                     "printf '%s\\n' \"$*\" >> \"$FAKE_PING_DIR/calls\"\n"
                     "[ -f \"$FAKE_PING_DIR/hang\" ] && exec /bin/sleep 60\n"
                     "/bin/cat \"$FAKE_PING_DIR/reply-$host\" 2>/dev/null\n"
                     "exit 0\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Replaces an earlier reply for the same host. A host without a reply file stays silent.
    void setReply(const QString& host, const QByteArray& output) {
        QFile reply(mDir.filePath("reply-" + host));
        reply.open(QIODevice::WriteOnly);
        reply.write(output);
    }
    // From now on each ping hangs, as one whose name lookup never answers.
    void hang() {
        // Opening the file creates it, and that is enough: the script tests only that it exists.
        QFile flag(mDir.filePath("hang"));
        flag.open(QIODevice::WriteOnly);
    }
    // One entry per ping run, oldest first, over the whole life of this object. Before the first
    // ping there is no log file, which reads as no calls.
    QStringList calls() const {
        QFile log(mDir.filePath("calls"));
        if (!log.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    // Must stay the first member: the two variables below are initialised from its path, and
    // members are built in the order they are declared.
    QTemporaryDir mDir;
    zkvtest::ScopedEnv mPath;
    zkvtest::ScopedEnv mDirEnv;
};

const QByteArray kLinuxReply = "PING pub (10.1.1.1) 56(84) bytes of data.\n"
                               "64 bytes from 10.1.1.1: icmp_seq=1 ttl=64 time=0.05 ms\n";

} // namespace

// The tests steer the checks through environment variables alone: the two host names, and PATH for
// which ping runs. They change these within one process, so a check has to use the values in force
// when it is called.
class TestNetworkCheck : public QObject {
    Q_OBJECT
private slots:
    void checkNetworkWithRealPing_data();
    void checkNetworkWithRealPing();
    void isQmNetWithRealPing_data();
    void isQmNetWithRealPing();
    void concurrentChecks();
    void commandLines();
    void testProgramsPingOnlyThisMachine();
    void replyRecognition_data();
    void replyRecognition();
    void pingMissing();
    void hangingPingEndsWithinBound_data();
    void hangingPingEndsWithinBound();
    void stoppedThreadEndsCheck();
};

void TestNetworkCheck::checkNetworkWithRealPing_data() {
    QTest::addColumn<QByteArray>("publicHost");
    QTest::addColumn<QByteArray>("intranetHost");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("line");
    QTest::newRow("intranet") << QByteArray(kReachable) << QByteArray(kReachable) << 2 << kIntranet;
    QTest::newRow("public only") << QByteArray(kReachable) << QByteArray(kUnreachable) << 1 << kPublicOnly;
    // The intranet host would answer here, yet the code is 0: a silent public host settles the
    // result by itself.
    QTest::newRow("no network") << QByteArray(kUnreachable) << QByteArray(kReachable) << 0 << kNoNetwork;
}

void TestNetworkCheck::checkNetworkWithRealPing() {
    QFETCH(QByteArray, publicHost);
    QFETCH(QByteArray, intranetHost);
    QFETCH(int, code);
    QFETCH(QString, line);
    zkvtest::ScopedEnv pub("ZKQIPC_PUBLIC_HOST", publicHost);
    zkvtest::ScopedEnv intra("ZKQIPC_INTRANET_HOST", intranetHost);
    zkvtest::LogCapture log;
    QCOMPARE(checkNetwork(), code);
    QCOMPARE(checkLines(log), QStringList{line});
}

void TestNetworkCheck::isQmNetWithRealPing_data() {
    QTest::addColumn<QByteArray>("intranetHost");
    QTest::addColumn<bool>("inside");
    QTest::addColumn<QString>("line");
    QTest::newRow("reachable") << QByteArray(kReachable) << true << kIntranet;
    QTest::newRow("unreachable") << QByteArray(kUnreachable) << false << kNotIntranet;
}

void TestNetworkCheck::isQmNetWithRealPing() {
    QFETCH(QByteArray, intranetHost);
    QFETCH(bool, inside);
    QFETCH(QString, line);
    // The public host plays no part.
    zkvtest::ScopedEnv pub("ZKQIPC_PUBLIC_HOST", kUnreachable);
    zkvtest::ScopedEnv intra("ZKQIPC_INTRANET_HOST", intranetHost);
    zkvtest::LogCapture log;
    QCOMPARE(isQmNet(), inside);
    QCOMPARE(checkLines(log), QStringList{line});
}

void TestNetworkCheck::concurrentChecks() {
    zkvtest::ScopedEnv pub("ZKQIPC_PUBLIC_HOST", kReachable);
    zkvtest::ScopedEnv intra("ZKQIPC_INTRANET_HOST", kReachable);
    // Worker threads as the monitor's detection threads are: QThreads without an event loop.
    int codes[3] = {-1, -1, -1};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int& code : codes)
        threads.emplace_back(QThread::create([&code] { code = checkNetwork(); }));
    for (auto& thread : threads)
        thread->start();
    // Each thread writes only its own slot, and waiting for all of them before reading makes those
    // writes visible here. A slot still at -1 would mean its check never returned a code.
    for (auto& thread : threads)
        QVERIFY(thread->wait(60000));
    for (int code : codes)
        QCOMPARE(code, 2);
}

void TestNetworkCheck::commandLines() {
    FakePing ping;
    zkvtest::ScopedEnv pub("ZKQIPC_PUBLIC_HOST", "pub");
    zkvtest::ScopedEnv intra("ZKQIPC_INTRANET_HOST", "intra");

    // Public host silent: the intranet host is not probed.
    QCOMPARE(checkNetwork(), 0);
    // The whole command line is compared: two requests for the public host, one for the intranet
    // host. The -- ends the options, so a host name starting with a dash is not read as one.
    QCOMPARE(ping.calls(), QStringList{"-n -c 2 -W 0.2 -- pub"});

    ping.setReply("pub", kLinuxReply);
    QCOMPARE(checkNetwork(), 1);
    // The log keeps growing: entry 0 is from the first check, entries 1 and 2 are from this one,
    // so the isQmNet call below is entry 3.
    QCOMPARE(ping.calls().mid(1), (QStringList{"-n -c 2 -W 0.2 -- pub", "-n -c 1 -W 0.2 -- intra"}));

    QCOMPARE(isQmNet(), false);
    QCOMPARE(ping.calls().mid(3), QStringList{"-n -c 1 -W 0.2 -- intra"});
}

// Every test program, and every monitor it starts, checks the network against 127.0.0.1
// without asking for it (tests/support/LocalOnly.cpp).
void TestNetworkCheck::testProgramsPingOnlyThisMachine() {
    FakePing ping;
    // Both hosts are the same address here, so this single reply file answers both probes and the
    // code is 2.
    ping.setReply("127.0.0.1", kLinuxReply);
    QCOMPARE(checkNetwork(), 2);
    QCOMPARE(ping.calls(), (QStringList{"-n -c 2 -W 0.2 -- 127.0.0.1", "-n -c 1 -W 0.2 -- 127.0.0.1"}));
    QProcess child;
    child.start("/bin/sh", {"-c", "printf '%s %s' \"$ZKQIPC_PUBLIC_HOST\" \"$ZKQIPC_INTRANET_HOST\""});
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.readAllStandardOutput(), QByteArray("127.0.0.1 127.0.0.1"));
}

void TestNetworkCheck::replyRecognition_data() {
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("answers");
    QTest::newRow("linux reply") << kLinuxReply << true;
    // The match is case-sensitive: lower-case ttl in the Linux reply counts, this form does not.
    QTest::newRow("only upper-case TTL")
        << QByteArray("Reply from 10.1.1.1: bytes=32 time<1ms TTL=128\n") << false;
    // Output that carries a sequence number can still be another machine's report that the host
    // was not reached, so it must not count as an answer.
    QTest::newRow("unreachable") << QByteArray("From 10.1.1.9 icmp_seq=1 Destination Host Unreachable\n")
                                 << false;
    QTest::newRow("no output") << QByteArray() << false;
}

void TestNetworkCheck::replyRecognition() {
    QFETCH(QByteArray, output);
    QFETCH(bool, answers);
    FakePing ping;
    zkvtest::ScopedEnv intra("ZKQIPC_INTRANET_HOST", "intra");
    ping.setReply("intra", output);
    // isQmNet sends a single ping to the intranet host, so its result is the verdict on this
    // output and nothing else.
    QCOMPARE(isQmNet(), answers);
}

void TestNetworkCheck::pingMissing() {
    QTemporaryDir empty;
    // An empty directory as PATH leaves no ping to find. Both hosts are ones that would answer, so
    // the negative results can come only from the missing program, which counts as no answer.
    zkvtest::ScopedEnv path("PATH", empty.path().toLocal8Bit());
    zkvtest::ScopedEnv pub("ZKQIPC_PUBLIC_HOST", kReachable);
    zkvtest::ScopedEnv intra("ZKQIPC_INTRANET_HOST", kReachable);
    zkvtest::LogCapture log;
    QCOMPARE(checkNetwork(), 0);
    QCOMPARE(isQmNet(), false);
    QCOMPARE(checkLines(log), (QStringList{kNoNetwork, kNotIntranet}));
}

void TestNetworkCheck::hangingPingEndsWithinBound_data() {
    QTest::addColumn<bool>("intranetOnly");
    QTest::newRow("checkNetwork") << false;
    QTest::newRow("isQmNet") << true;
}

// A ping that never ends is killed after a few seconds and counts as no answer.
void TestNetworkCheck::hangingPingEndsWithinBound() {
    QFETCH(bool, intranetOnly);
    FakePing ping;
    ping.hang();
    zkvtest::LogCapture log;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(intranetOnly ? int(isQmNet()) : checkNetwork(), 0);
    QVERIFY2(clock.elapsed() < 8000, qPrintable(QString("took %1 ms").arg(clock.elapsed())));
    // In the checkNetwork row the hung public ping ends the check, so the intranet host is not
    // tried and the wait is not doubled.
    QCOMPARE(ping.calls().size(), 1);
    QVERIFY(log.contains(zkv::LK_DEBUG, kUnfinished));
    QCOMPARE(checkLines(log), QStringList{intranetOnly ? kNotIntranet : kNoNetwork});
}

// A check on a QThread asked to stop ends at once, its ping killed.
void TestNetworkCheck::stoppedThreadEndsCheck() {
    FakePing ping;
    ping.hang();
    int code = -1;
    std::unique_ptr<QThread> thread(QThread::create([&code] { code = checkNetwork(); }));
    thread->start();
    QTRY_VERIFY_WITH_TIMEOUT(ping.calls().size() == 1, 5000);
    QElapsedTimer clock;
    clock.start();
    thread->requestInterruption();
    QVERIFY(thread->wait(8000));
    // 2 s is below the 4 s after which a hanging ping is given up anyway, so only a reaction to
    // the stop request can meet it.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString("took %1 ms").arg(clock.elapsed())));
    // The code started at -1, so 0 shows that checkNetwork returned normally with "no network" and
    // was not cut off.
    QCOMPARE(code, 0);
}

QTEST_GUILESS_MAIN(TestNetworkCheck)
#include "tst_NetworkCheck.moc"

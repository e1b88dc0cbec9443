// TClient against a vision-server stand-in on 127.0.0.1: the "#Vision" protocol, reply
// handling, reconnection and the user messages.

#include <TClient.h>
#include <TestSupport.h>

#include "LoopbackPort.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QSemaphore>
#include <QTcpServer>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <utility>

#include <linux/sockios.h>
#include <sys/ioctl.h>

namespace {

const QByteArray kMarker = "#Vision";
const QString kNotConnected = QString::fromUtf8("未连接到上位机服务器");
const QString kNoReply = "waitForReadyRead failed";

// What the stand-in does with one command.
struct Answer {
    QByteArray first;        // sent at once; empty: stay silent
    QByteArray second;       // sent after releaseSecondPart(), or secondAfterMs after the first
    bool closeAfter = false; // close the connection after answering
    int secondAfterMs = -1;
};

// Runs in a thread of its own, since TClient blocks its caller. One connection at a time; a
// new one replaces the old. Each command (bytes up to and including the marker) gets the
// next scripted answer.
class VisionServer {
public:
    VisionServer(std::initializer_list<Answer> answers) : mAnswers(answers) {
        mThread.reset(QThread::create([this] { run(); }));
        mThread->start();
        mReady.acquire();
    }
    ~VisionServer() {
        mStop = true;
        mThread->wait();
    }
    quint16 port() const { return mPort; }
    int connections() const { return mConnections; }
    QList<QByteArray> commands() const {
        QMutexLocker lock(&mMutex);
        return mCommands;
    }
    void releaseSecondPart() { mRelease.release(); }
    // True once a released second part waits in the client's socket: its system acknowledged it.
    bool waitSecondPartDelivered() { return mSecondSent.tryAcquire(1, 5000); }

private:
    void run() {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        mPort = server.serverPort();
        mReady.release();
        std::unique_ptr<QTcpSocket> socket;
        QByteArray buffer;
        QByteArray held;
        QDeadlineTimer heldUntil(QDeadlineTimer::Forever);
        const QDeadlineTimer deadline(60000);
        while (!mStop && !deadline.hasExpired()) {
            if (server.waitForNewConnection(socket ? 0 : 20)) {
                socket.reset(server.nextPendingConnection());
                buffer.clear();
                ++mConnections;
            }
            if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
                socket.reset();
                continue;
            }
            if (!held.isEmpty() && (heldUntil.hasExpired() || mRelease.tryAcquire())) {
                send(*socket, std::exchange(held, QByteArray()));
                if (waitAcknowledged(*socket)) mSecondSent.release();
            }
            if (socket->waitForReadyRead(20)) buffer += socket->readAll();
            for (int end = buffer.indexOf(kMarker); end >= 0; end = buffer.indexOf(kMarker)) {
                record(buffer.left(end + kMarker.size()));
                buffer.remove(0, end + kMarker.size());
                const Answer answer = mAnswers.value(mNext++);
                if (!answer.first.isEmpty()) send(*socket, answer.first);
                held = answer.second;
                heldUntil = answer.secondAfterMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                     : QDeadlineTimer(answer.secondAfterMs);
                if (answer.closeAfter) socket->disconnectFromHost();
            }
        }
    }
    static void send(QTcpSocket& socket, const QByteArray& bytes) {
        socket.write(bytes);
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000)) {
        }
    }
    // Waits until no byte sent is left unacknowledged by the peer's system.
    static bool waitAcknowledged(QTcpSocket& socket) {
        const QDeadlineTimer deadline(5000);
        for (;;) {
            int unacknowledged = 0;
            if (ioctl(int(socket.socketDescriptor()), SIOCOUTQ, &unacknowledged) != 0) return false;
            if (unacknowledged == 0) return true;
            if (deadline.hasExpired()) return false;
            QThread::msleep(1);
        }
    }
    void record(const QByteArray& command) {
        QMutexLocker lock(&mMutex);
        mCommands << command;
    }

    const QList<Answer> mAnswers;
    int mNext = 0;
    std::unique_ptr<QThread> mThread;
    QSemaphore mReady;
    QSemaphore mRelease;
    QSemaphore mSecondSent;
    std::atomic<bool> mStop{false};
    std::atomic<quint16> mPort{0};
    std::atomic<int> mConnections{0};
    mutable QMutex mMutex;
    QList<QByteArray> mCommands;
};

} // namespace

class TestTClient : public QObject {
    Q_OBJECT
private slots:
    void exchange_data();
    void exchange();
    void replyInTwoParts();
    void laterPartOfReplyIsDiscarded();
    void portOutOfRange_data();
    void portOutOfRange();
    void commandsShareOneConnection();
    void noReplyThenReconnect();
    void peerClosedThenReconnect();
    void noServerListening();
};

void TestTClient::exchange_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("result");
    QTest::newRow("white space simplified")
        << "ab   cd " << QByteArray("ok#Vision") << QByteArray("ab cd #Vision") << "ok";
    QTest::newRow("tabs and line ends")
        << "\t move\n\n x  1 " << QByteArray("done#Vision") << QByteArray("move x 1 #Vision") << "done";
    QTest::newRow("empty command") << "" << QByteArray("x#Vision") << QByteArray("#Vision") << "x";
    QTest::newRow("reply without marker")
        << "status" << QByteArray("plain reply") << QByteArray("status#Vision") << "plain reply";
    QTest::newRow("reply with two markers")
        << "status" << QByteArray("a#Visionb#Vision") << QByteArray("status#Vision") << "a#Visionb";
    QTest::newRow("local code page") << QString::fromUtf8("开始  检测")
                                     << QString::fromUtf8("完成#Vision").toLocal8Bit()
                                     << QString::fromUtf8("开始 检测#Vision").toLocal8Bit()
                                     << QString::fromUtf8("完成");
}

void TestTClient::exchange() {
    QFETCH(QString, command);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, sent);
    QFETCH(QString, result);
    VisionServer server({{reply, {}}});
    zkvtest::LogCapture log;
    TClient client;
    client.setPara("127.0.0.1", server.port());
    QCOMPARE(client.sendMsg(command), result);
    QCOMPARE(server.commands(), QList<QByteArray>{sent});
    QCOMPARE(log.texts(zkv::LK_FAILURE), QStringList());
}

// The reply is read until its marker: bytes that follow 0.3 s later still belong to it, and
// the next command gets its own reply.
void TestTClient::replyInTwoParts() {
    VisionServer server({{"first ", "second#Vision", false, 300}, {"two#Vision", {}}});
    TClient client;
    client.setPara("127.0.0.1", server.port());
    QCOMPARE(client.sendMsg("get"), QString("first second"));
    QCOMPARE(client.sendMsg("b"), QString("two"));
    QCOMPARE(server.connections(), 1);
}

// A reply that never brings its marker is returned whole when the wait ends; a part that
// comes later still is not taken for the next reply.
void TestTClient::laterPartOfReplyIsDiscarded() {
    VisionServer server({{"first", "second#Vision"}, {"two#Vision", {}}, {"three#Vision", {}}});
    TClient client;
    client.setPara("127.0.0.1", server.port());
    QElapsedTimer waited;
    waited.start();
    QCOMPARE(client.sendMsg("get"), QString("first"));
    QVERIFY2(waited.elapsed() >= 4500, qPrintable(QString::number(waited.elapsed())));
    server.releaseSecondPart();
    QVERIFY(server.waitSecondPartDelivered());
    // The late part belongs to the first command; each later reply to its own.
    QCOMPARE(client.sendMsg("b"), QString("two"));
    QCOMPARE(client.sendMsg("c"), QString("three"));
    QCOMPARE(server.connections(), 1);
    QCOMPARE(server.commands(), (QList<QByteArray>{"get#Vision", "b#Vision", "c#Vision"}));
}

void TestTClient::portOutOfRange_data() {
    QTest::addColumn<int>("offset");
    // Either would wrap onto the listening server's port when cast to 16 bits.
    QTest::newRow("above 65535") << 65536;
    QTest::newRow("negative") << -65536;
}

void TestTClient::portOutOfRange() {
    QFETCH(int, offset);
    VisionServer server({{"wrapped#Vision", {}}});
    zkvtest::LogCapture log;
    TClient client;
    const int port = int(server.port()) + offset;
    client.setPara("127.0.0.1", port);
    QCOMPARE(client.sendMsg("a"), QString());
    QCOMPARE(server.connections(), 0);
    QCOMPARE(log.texts(zkv::LK_FAILURE),
             (QStringList{QString("TClient: port %1 is outside 0-65535").arg(port), kNotConnected}));
}

void TestTClient::commandsShareOneConnection() {
    VisionServer server({{}, {"two#Vision", {}}, {"three#Vision", {}}});
    TClient client;
    client.setPara("127.0.0.1", server.port());
    QVERIFY(client.sendCmd("a"));
    QCOMPARE(client.sendMsg("b"), QString("two"));
    // New parameters apply to the next connection only; this one stays in use.
    client.setPara("127.0.0.1", unusedPort());
    QCOMPARE(client.sendMsg("c"), QString("three"));
    QCOMPARE(server.connections(), 1);
    QCOMPARE(server.commands(), (QList<QByteArray>{"a#Vision", "b#Vision", "c#Vision"}));
}

void TestTClient::noReplyThenReconnect() {
    VisionServer server({{{}, {}}, {"back#Vision", {}}});
    zkvtest::LogCapture log;
    TClient client;
    client.setPara("127.0.0.1", server.port());
    QCOMPARE(client.sendMsg("slow"), QString());
    QCOMPARE(log.texts(zkv::LK_FAILURE), QStringList{kNoReply});
    QCOMPARE(client.sendMsg("again"), QString("back"));
    QCOMPARE(server.connections(), 2);
    QCOMPARE(server.commands(), (QList<QByteArray>{"slow#Vision", "again#Vision"}));
}

void TestTClient::peerClosedThenReconnect() {
    VisionServer server({{"bye#Vision", {}, true}, {"hello#Vision", {}}});
    zkvtest::LogCapture log;
    TClient client;
    client.setPara("127.0.0.1", server.port());
    QCOMPARE(client.sendMsg("first"), QString("bye"));
    // The closed connection fails the next exchange without waiting out the time limit...
    QCOMPARE(client.sendMsg("lost"), QString());
    QCOMPARE(log.texts(zkv::LK_FAILURE), QStringList{kNoReply});
    // ...and the one after connects anew.
    QCOMPARE(client.sendMsg("second"), QString("hello"));
    QCOMPARE(server.connections(), 2);
}

void TestTClient::noServerListening() {
    zkvtest::LogCapture log;
    TClient client;
    client.setPara("127.0.0.1", unusedPort());
    QCOMPARE(client.sendMsg("a"), QString());
    QVERIFY(!client.sendCmd("b"));
    QCOMPARE(client.sendMsg("c"), QString());
    QCOMPARE(log.texts(zkv::LK_FAILURE), (QStringList{kNotConnected, kNotConnected, kNotConnected}));
}

QTEST_GUILESS_MAIN(TestTClient)
#include "tst_TClient.moc"

// TServer with real clients on 127.0.0.1: accepting, passing text on, removing and releasing
// closed connections.

#include <TServer.h>
#include <TestSupport.h>

#include "LoopbackPort.h"

#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTextCodec>
#include <QtTest>

#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Upper bound for each wait. The waits end as soon as their condition holds, so the length costs
// time only when a test fails.
const int kWaitMs = 10000;

// Concatenated texts the server passed on for one descriptor (the server does no framing).
QString textsFrom(const QSignalSpy& spy, int descriptor) {
    // Argument 0 of each recorded signal is the text and argument 1 the descriptor. One write may
    // arrive as several signals: "ab" and then "c" for the same descriptor still give "abc".
    QString all;
    for (const QList<QVariant>& args : spy)
        if (args.at(1).toInt() == descriptor) all += args.at(0).toString();
    return all;
}

// The server-side socket serving a client, found by the client's local port.
TcpClientSocket* serverSide(const TServer& server, const QTcpSocket& client) {
    // Both ends are on loopback, so the port the server sees as its peer is the client's own local
    // port. The result is null when the client is not listed.
    for (TcpClientSocket* socket : server.mClients)
        if (socket->peerPort() == client.localPort()) return socket;
    return nullptr;
}

// Lowers the process's descriptor limit and takes every free descriptor but `spare`, so a
// test knows when accepting must fail. All is given back when it ends.
class DescriptorShortage {
public:
    explicit DescriptorShortage(int spare) {
        // Saved before anything else, so the destructor can restore the limit even when the
        // constructor returns early.
        getrlimit(RLIMIT_NOFILE, &mSaved);
        rlimit low = mSaved;
        // Only the soft limit moves, so it can be raised again later. With a count of 20 it
        // becomes 84, which makes 83 the highest descriptor number the process can still get.
        low.rlim_cur = rlim_t(QDir("/proc/self/fd").count()) + 64;
        if (setrlimit(RLIMIT_NOFILE, &low) != 0) return;
        for (int i = 0; i < 256; ++i) {
            const int fd = ::open("/dev/null", O_RDONLY);
            // Only EMFILE means that this process has reached its own limit. Any other error also
            // ends the loop but leaves mExhausted false, so the test stops at its check.
            if (fd < 0) {
                mExhausted = errno == EMFILE;
                break;
            }
            mFillers.push_back(fd);
        }
        // Hands back exactly the wanted number of places. Each closed descriptor also leaves
        // mFillers, or the destructor would close that number again after a socket had taken it
        // over.
        for (int i = 0; i < spare && !mFillers.empty(); ++i) {
            ::close(mFillers.back());
            mFillers.pop_back();
        }
    }
    ~DescriptorShortage() {
        for (int fd : mFillers)
            ::close(fd);
        setrlimit(RLIMIT_NOFILE, &mSaved);
    }
    bool exhausted() const { return mExhausted; }

private:
    rlimit mSaved{};
    bool mExhausted = false;
    std::vector<int> mFillers;
};

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for its namesake and cleanup runs after every test. The servers live in the test's own thread,
// so they accept and read only while a wait runs the event loop.
class TestTServer : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void listensOnLoopback();
    void listensOnGivenPort();
    void passesTextOnThenRemovesClosedClient();
    void middleClientCloses();
    void localCodePage_data();
    void localCodePage();
    void destructionReleasesOpenConnections();
    void characterSplitBetweenReads_data();
    void characterSplitBetweenReads();
    void portOutOfRange_data();
    void portOutOfRange();
    void silentClientClosedAfterIdleTime();
    void clientsBeyondLimitRefused();
    void acceptsAgainAfterDescriptorsRanOut();

private:
    // Connects a client and waits until the server has listed it.
    std::unique_ptr<QTcpSocket> connectClient(TServer& server);
};

// Runs after failed tests too, so a codec set by one row never reaches the next test.
void TestTServer::cleanup() {
    QTextCodec::setCodecForLocale(nullptr);
}

std::unique_ptr<QTcpSocket> TestTServer::connectClient(TServer& server) {
    // The new client is recognised by the list growing by exactly one, so no other client may join
    // or leave during the call.
    const int before = server.mClients.size();
    auto client = std::make_unique<QTcpSocket>();
    client->connectToHost(QHostAddress::LocalHost, server.serverPort());
    // The system completes the connection before the server accepts it, so this alone does not
    // prove that the client is listed. The next wait runs the event loop until it is. Callers must
    // check for null.
    if (!client->waitForConnected(kWaitMs)) return nullptr;
    if (!QTest::qWaitFor([&] { return server.mClients.size() == before + 1; }, kWaitMs)) return nullptr;
    return client;
}

void TestTServer::listensOnLoopback() {
    TServer server;
    QVERIFY(server.isListening());
    QCOMPARE(server.serverAddress(), QHostAddress(QHostAddress::LocalHost));
    QVERIFY(server.serverPort() != 0);
}

void TestTServer::listensOnGivenPort() {
    const quint16 port = unusedPort();
    QVERIFY(port != 0);
    TServer server(nullptr, port);
    QVERIFY(server.isListening());
    QCOMPARE(server.serverPort(), port);

    // A second server on a port in use stays silent and accepts nothing.
    zkvtest::LogCapture log;
    TServer second(nullptr, port);
    QVERIFY(!second.isListening());
    QCOMPARE(log.texts(zkv::LK_FAILURE), QStringList());
}

void TestTServer::passesTextOnThenRemovesClosedClient() {
    zkvtest::LogCapture log;
    TServer server;
    QSignalSpy received(&server, &TServer::updateServer);
    std::unique_ptr<QTcpSocket> client = connectClient(server);
    QVERIFY(client);
    // Becomes null by itself when the socket is deleted, which lets the end of the test check the
    // release without touching freed memory.
    QPointer<TcpClientSocket> accepted = server.mClients.at(0);
    // Read while the connection is open, because a closed socket reports -1.
    const int descriptor = int(accepted->socketDescriptor());
    QVERIFY(descriptor >= 0);
    QVERIFY(
        log.contains(zkv::LK_DEBUG, QString::fromUtf8("There is a client connection：%1").arg(descriptor)));
    QVERIFY(log.contains(zkv::LK_DEBUG, QString("Enter function incomingConnection %1").arg(descriptor)));

    client->write("abc");
    QTRY_COMPARE_WITH_TIMEOUT(textsFrom(received, descriptor), QString("abc"), kWaitMs);
    for (const QList<QVariant>& args : received)
        QCOMPARE(args.at(1).toInt(), descriptor);

    client->disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(server.mClients.isEmpty(), kWaitMs);
    const QStringList debug = log.texts(zkv::LK_DEBUG);
    // The descriptor is already gone when the server logs the closing, hence -1. The next entry
    // must name index 0, the only client; value() gives an empty string if there is no next entry,
    // so the comparison fails cleanly.
    const int closing = debug.indexOf("slotDisconnected -1");
    QVERIFY(closing >= 0);
    QCOMPARE(debug.value(closing + 1), QString("removeAt 0"));
    QTRY_VERIFY_WITH_TIMEOUT(accepted.isNull(), kWaitMs); // released, not leaked
}

void TestTServer::middleClientCloses() {
    TServer server;
    QSignalSpy received(&server, &TServer::updateServer);
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(connectClient(server));
        QVERIFY(clients.back());
    }
    // A copy of the list, so it keeps all three pointers after the server drops one. Entry 1 must
    // not be dereferenced once that client has closed; the QPointer below watches it instead.
    const QList<TcpClientSocket*> accepted = server.mClients;
    for (int i = 0; i < 3; ++i)
        QCOMPARE(serverSide(server, *clients[i]), accepted.at(i));
    QPointer<TcpClientSocket> middle = accepted.at(1);

    // All three write before anything is read, so the texts may arrive interleaved and only the
    // descriptor tells them apart.
    for (int i = 0; i < 3; ++i)
        clients[i]->write(QByteArray("client") + QByteArray::number(i));
    for (int i = 0; i < 3; ++i) {
        const int descriptor = int(accepted.at(i)->socketDescriptor());
        QTRY_COMPARE_WITH_TIMEOUT(textsFrom(received, descriptor), QString("client%1").arg(i), kWaitMs);
    }

    clients[1]->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(server.mClients.size(), 2, kWaitMs);
    // The survivors keep their order: the third connection moves from index 1 + 1 to index 1.
    QCOMPARE(server.mClients, (QList<TcpClientSocket*>{accepted.at(0), accepted.at(2)}));
    QTRY_VERIFY_WITH_TIMEOUT(middle.isNull(), kWaitMs);

    // The remaining connections keep working.
    received.clear();
    // The spy was emptied first; otherwise the text for this descriptor would read "client2still
    // here".
    clients[2]->write("still here");
    const int last = int(accepted.at(2)->socketDescriptor());
    QTRY_COMPARE_WITH_TIMEOUT(textsFrom(received, last), QString("still here"), kWaitMs);

    clients[0]->disconnectFromHost();
    clients[2]->disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(server.mClients.isEmpty(), kWaitMs);
}

void TestTServer::localCodePage_data() {
    QTest::addColumn<QByteArray>("codec");
    QTest::newRow("UTF-8") << QByteArray("UTF-8");
    QTest::newRow("GBK") << QByteArray("GBK");
}

void TestTServer::localCodePage() {
    QFETCH(QByteArray, codec);
    QTextCodec* local = QTextCodec::codecForName(codec);
    QVERIFY(local);
    // Set before the server and client exist, so whatever decoder the connection uses is chosen
    // under this codec.
    QTextCodec::setCodecForLocale(local);
    const QString text = QString::fromUtf8("开始检测 camera2：人员");
    const QByteArray bytes = local->fromUnicode(text);
    // Shows that the GBK row really tests the local codec. The seven wide characters take two
    // bytes each in GBK and three in UTF-8, so the text is 22 bytes against 29.
    QVERIFY(bytes != text.toUtf8() || codec == "UTF-8");

    TServer server;
    QSignalSpy received(&server, &TServer::updateServer);
    std::unique_ptr<QTcpSocket> client = connectClient(server);
    QVERIFY(client);
    const int descriptor = int(server.mClients.at(0)->socketDescriptor());
    client->write(bytes);
    QTRY_COMPARE_WITH_TIMEOUT(textsFrom(received, descriptor), text, kWaitMs);
}

void TestTServer::destructionReleasesOpenConnections() {
    // Held by pointer so that the server can be destroyed while both clients are still connected.
    auto server = std::make_unique<TServer>();
    std::unique_ptr<QTcpSocket> first = connectClient(*server);
    std::unique_ptr<QTcpSocket> second = connectClient(*server);
    QVERIFY(first && second);
    QPointer<TcpClientSocket> a = server->mClients.at(0);
    QPointer<TcpClientSocket> b = server->mClients.at(1);
    server.reset();
    // No event loop runs between the reset and this check, so the sockets must be deleted during
    // the server's destruction, not at some later time. The clients notice the closing only in the
    // waits that follow.
    QVERIFY(a.isNull() && b.isNull());
    QTRY_COMPARE_WITH_TIMEOUT(first->state(), QAbstractSocket::UnconnectedState, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(second->state(), QAbstractSocket::UnconnectedState, kWaitMs);
}

// The first character has three bytes in UTF-8 and two in GBK, so every split falls inside it.
void TestTServer::characterSplitBetweenReads_data() {
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<int>("splitAt");
    QTest::newRow("UTF-8, after one byte") << QByteArray("UTF-8") << 1;
    QTest::newRow("UTF-8, after two bytes") << QByteArray("UTF-8") << 2;
    QTest::newRow("GBK, after one byte") << QByteArray("GBK") << 1;
}

// One connection keeps its decoder, so the start of a character waits for its end.
void TestTServer::characterSplitBetweenReads() {
    QFETCH(QByteArray, codec);
    QFETCH(int, splitAt);
    QTextCodec* local = QTextCodec::codecForName(codec);
    QTextCodec::setCodecForLocale(local);
    const QString text = QString::fromUtf8("中文 ok");
    const QByteArray bytes = local->fromUnicode(text);

    TServer server;
    QSignalSpy received(&server, &TServer::updateServer);
    std::unique_ptr<QTcpSocket> client = connectClient(server);
    QVERIFY(client);
    TcpClientSocket* served = serverSide(server, *client);
    const int descriptor = int(served->socketDescriptor());
    client->write(bytes.left(splitAt));
    // Pushes the first part out to the system. If it stayed in the client's buffer, both parts
    // could travel together and the split would not be tested.
    QVERIFY(client->waitForBytesWritten(kWaitMs));
    QVERIFY(served->waitForReadyRead(kWaitMs)); // the first part is read on its own
    // With UTF-8 and a split after one byte, the remaining 8 of 9 bytes start in the middle of a
    // character. A decoder that started afresh here would produce replacement characters and fail
    // the comparison.
    client->write(bytes.mid(splitAt));
    QTRY_COMPARE_WITH_TIMEOUT(textsFrom(received, descriptor), text, kWaitMs);
}

void TestTServer::portOutOfRange_data() {
    QTest::addColumn<int>("offset");
    // Either would wrap onto a free port when cast to 16 bits.
    QTest::newRow("above 65535") << 65536;
    QTest::newRow("negative") << -65536;
}

void TestTServer::portOutOfRange() {
    QFETCH(int, offset);
    // If the unused port is 40000, the rows give 105536 and -25536, and both become 40000 in 16
    // bits. A plain cast would therefore listen successfully, and the test would notice.
    const int port = int(unusedPort()) + offset;
    zkvtest::LogCapture log;
    TServer server(nullptr, port);
    QVERIFY(!server.isListening());
    QCOMPARE(log.texts(zkv::LK_FAILURE),
             QStringList{QString("TServer: port %1 is outside 0-65535").arg(port)});
}

void TestTServer::silentClientClosedAfterIdleTime() {
    zkvtest::LogCapture log;
    TServer server;
    server.setIdleTimeout(400);
    std::unique_ptr<QTcpSocket> silent = connectClient(server);
    std::unique_ptr<QTcpSocket> chatty = connectClient(server);
    QVERIFY(silent && chatty);
    TcpClientSocket* chattySide = serverSide(server, *chatty);
    // Well within the idle time between writes, for longer than it in all.
    for (int i = 0; i < 12; ++i) {
        // Twelve rounds of 80 ms make about 960 ms, more than twice the idle time, so this client
        // survives only if each received byte restarts its countdown.
        chatty->write("x");
        QTest::qWait(80);
    }
    QTRY_COMPARE_WITH_TIMEOUT(silent->state(), QAbstractSocket::UnconnectedState, kWaitMs);
    // The chatty client has stopped writing by now, so this and the list check count on its own
    // 400 ms not having run out yet.
    QCOMPARE(chatty->state(), QAbstractSocket::ConnectedState);
    QTRY_COMPARE_WITH_TIMEOUT(server.mClients, QList<TcpClientSocket*>{chattySide}, kWaitMs);
    const QStringList closed = log.texts(zkv::LK_DEBUG).filter("nothing received for 400 ms");
    QCOMPARE(closed.size(), 1);
}

void TestTServer::clientsBeyondLimitRefused() {
    zkvtest::LogCapture log;
    TServer server;
    server.setMaxClients(2);
    std::unique_ptr<QTcpSocket> first = connectClient(server);
    std::unique_ptr<QTcpSocket> second = connectClient(server);
    QVERIFY(first && second);
    // connectClient is no use here: it waits for the list to grow, which a refused client never
    // causes.
    QTcpSocket third;
    third.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(third.waitForConnected(kWaitMs)); // the system completes it before the server sees it
    QTRY_COMPARE_WITH_TIMEOUT(third.state(), QAbstractSocket::UnconnectedState, kWaitMs);
    QCOMPARE(server.mClients.size(), 2);
    QCOMPARE(log.texts(zkv::LK_DEBUG).filter("TServer refuses connection").size(), 1);

    // A place that comes free is taken again.
    second->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(server.mClients.size(), 1, kWaitMs);
    // The temporary client closes again right after this check. That does not matter, since a
    // non-null result already means the server had listed it.
    QVERIFY(connectClient(server));
}

// Out of descriptors, accepting fails: the server must say so, wait instead of retrying
// at once over and over, and accept again by itself once idle clients have gone.
void TestTServer::acceptsAgainAfterDescriptorsRanOut() {
    zkvtest::LogCapture log;
    TServer server;
    QSignalSpy received(&server, &TServer::updateServer);
    // Counts afresh from the log on every call, so it can serve as a condition inside the waits.
    const auto acceptFailures = [&] {
        return log.texts(zkv::LK_DEBUG).filter("TServer cannot accept").size();
    };
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // Ten clients with their server sides, then one more client whose accept fails.
    DescriptorShortage shortage(21);
    // Ten clients use 20 of the 21 spare places and the eleventh client takes the last one,
    // leaving none for its server side.
    QVERIFY(shortage.exhausted());
    for (int i = 0; i < 20 && acceptFailures() == 0; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(idle.back()->waitForConnected(kWaitMs));
        // Each round ends in one of two ways: the client is listed or its accept has failed. The
        // failure then stops the loop.
        QTRY_VERIFY_WITH_TIMEOUT(server.mClients.size() == int(idle.size()) || acceptFailures() > 0, kWaitMs);
    }
    QCOMPARE(acceptFailures(), 1);
    // The last client is connected as far as the system is concerned but not listed, so the server
    // is one short.
    QCOMPARE(server.mClients.size(), int(idle.size()) - 1);
    // A retry that does not wait would fail again at once, over and over; one and a half of
    // the pauses the message names hold one more try, not hundreds.
    const QRegularExpression pause("retrying in (\\d+) ms");
    // The pause is taken from the server's own message, so the test follows the value if it
    // changes. A pause of 1000 ms, for example, gives a wait of 1500 ms.
    const QRegularExpressionMatch said =
        pause.match(log.texts(zkv::LK_DEBUG).filter("TServer cannot accept")[0]);
    QVERIFY(said.hasMatch());
    QTest::qWait(said.captured(1).toInt() * 3 / 2);
    QVERIFY2(acceptFailures() <= 3, qPrintable(QString::number(acceptFailures())));

    // Destroying the clients frees their descriptors, and the server's follow as it notices the
    // closings. The shortage itself is still in force, so the late client depends on these places.
    idle.clear();
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(late.waitForConnected(kWaitMs));
    late.write("accepted again");
    // The late client's descriptor is unknown, so the search goes by text and needs one signal
    // that carries all of it. The macro evaluates its expression again on each try, hence the
    // lambda called in place.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const QList<QVariant>& args : received)
                if (args.at(0).toString() == "accepted again") return true;
            return false;
        }(),
        kWaitMs);
    // The client whose accept failed may still be accepted after it has gone, so the list has to
    // settle at the late one alone.
    QTRY_COMPARE_WITH_TIMEOUT(server.mClients.size(), 1, kWaitMs);
}

// Sockets and timers need an event loop but no display, so an application object without a GUI is
// enough.
QTEST_GUILESS_MAIN(TestTServer)
#include "tst_TServer.moc"

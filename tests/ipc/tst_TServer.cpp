// TServer with real clients on 127.0.0.1: accepting, passing text on, removing and releasing
// closed connections.

#include <TServer.h>
#include <TestSupport.h>

#include <QPointer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTextCodec>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

const int kWaitMs = 10000;

// Concatenated texts the server passed on for one descriptor (the server does no framing).
QString textsFrom(const QSignalSpy& spy, int descriptor) {
    QString all;
    for (const QList<QVariant>& args : spy)
        if (args.at(1).toInt() == descriptor) all += args.at(0).toString();
    return all;
}

// The server-side socket serving a client, found by the client's local port.
TcpClientSocket* serverSide(const TServer& server, const QTcpSocket& client) {
    for (TcpClientSocket* socket : server.mClients)
        if (socket->peerPort() == client.localPort()) return socket;
    return nullptr;
}

} // namespace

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

  private:
    // Connects a client and waits until the server has listed it.
    std::unique_ptr<QTcpSocket> connectClient(TServer& server);
};

void TestTServer::cleanup() {
    QTextCodec::setCodecForLocale(nullptr);
}

std::unique_ptr<QTcpSocket> TestTServer::connectClient(TServer& server) {
    const int before = server.mClients.size();
    auto client = std::make_unique<QTcpSocket>();
    client->connectToHost(QHostAddress::LocalHost, server.serverPort());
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
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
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
    QPointer<TcpClientSocket> accepted = server.mClients.at(0);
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
    const QList<TcpClientSocket*> accepted = server.mClients;
    for (int i = 0; i < 3; ++i)
        QCOMPARE(serverSide(server, *clients[i]), accepted.at(i));
    QPointer<TcpClientSocket> middle = accepted.at(1);

    for (int i = 0; i < 3; ++i)
        clients[i]->write(QByteArray("client") + QByteArray::number(i));
    for (int i = 0; i < 3; ++i) {
        const int descriptor = int(accepted.at(i)->socketDescriptor());
        QTRY_COMPARE_WITH_TIMEOUT(textsFrom(received, descriptor), QString("client%1").arg(i), kWaitMs);
    }

    clients[1]->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(server.mClients.size(), 2, kWaitMs);
    QCOMPARE(server.mClients, (QList<TcpClientSocket*>{accepted.at(0), accepted.at(2)}));
    QTRY_VERIFY_WITH_TIMEOUT(middle.isNull(), kWaitMs);

    // The remaining connections keep working.
    received.clear();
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
    QTextCodec::setCodecForLocale(local);
    const QString text = QString::fromUtf8("开始检测 camera2：人员");
    const QByteArray bytes = local->fromUnicode(text);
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
    auto server = std::make_unique<TServer>();
    std::unique_ptr<QTcpSocket> first = connectClient(*server);
    std::unique_ptr<QTcpSocket> second = connectClient(*server);
    QVERIFY(first && second);
    QPointer<TcpClientSocket> a = server->mClients.at(0);
    QPointer<TcpClientSocket> b = server->mClients.at(1);
    server.reset();
    QVERIFY(a.isNull() && b.isNull());
    QTRY_COMPARE_WITH_TIMEOUT(first->state(), QAbstractSocket::UnconnectedState, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(second->state(), QAbstractSocket::UnconnectedState, kWaitMs);
}

QTEST_GUILESS_MAIN(TestTServer)
#include "tst_TServer.moc"

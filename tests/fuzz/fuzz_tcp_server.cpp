// Bytes sent by one to three loopback clients → TServer's real receive path (readyRead,
// dataReceived, updateClients, updateServer), then the clients close in an order the input
// chooses and every connection must leave the server's list. When a client sent valid text,
// the texts passed on for its connection must together be exactly that text: a character
// split between two reads must not turn into two replacement characters.
//
// Input: byte 0 picks the client count (1-3), the close order and the local code page
// (UTF-8 or GBK), byte 1 the chunk size (1-256); the rest is cut into chunks that go
// round-robin to the clients. The server reads each chunk before the next is sent, so the
// chunk size decides where characters are split.
#include "FuzzSupport.h"

#include <TServer.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTcpSocket>
#include <QTextCodec>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace {

const int kWaitMs = 5000;
const std::array<const char*, 2> kCodePages{"UTF-8", "GBK"};

struct Harness {
    int argc = 1;
    char name[8] = "fuzz";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    TServer server;
    QHash<int, QString> texts; // by server-side descriptor

    Harness() {
        if (!server.isListening()) std::abort();
        QObject::connect(&server, &TServer::updateServer,
                         [this](const QString& text, int descriptor) { texts[descriptor] += text; });
    }
};

Harness* harness = nullptr;

template <class Pred> bool pumpUntil(Pred done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > kWaitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A client, the server's socket for it, and everything the client sent.
struct Peer {
    std::unique_ptr<QTcpSocket> client;
    TcpClientSocket* served = nullptr;
    int descriptor = -1;
    QByteArray sent;
};

std::vector<Peer> connectPeers(int count) {
    std::vector<Peer> peers(static_cast<size_t>(count));
    for (Peer& peer : peers) {
        peer.client = std::make_unique<QTcpSocket>();
        peer.client->connectToHost(QHostAddress::LocalHost, harness->server.serverPort());
        if (!peer.client->waitForConnected(kWaitMs)) std::abort();
    }
    if (!pumpUntil([&] { return harness->server.mClients.size() == count; })) std::abort();
    for (Peer& peer : peers) {
        for (TcpClientSocket* served : harness->server.mClients)
            if (served->peerPort() == peer.client->localPort()) peer.served = served;
        if (!peer.served) std::abort();
        peer.descriptor = int(peer.served->socketDescriptor());
    }
    return peers;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zkvfuzz::prepareEnvironment();
    harness = new Harness; // lives until the process ends
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int count = 1 + data[0] % 3;
    std::array<int, 3> order{0, 1, 2};
    for (int i = 0; i < data[0] / 3 % 6; ++i)
        std::next_permutation(order.begin(), order.end());
    QTextCodec* codePage = QTextCodec::codecForName(kCodePages[data[0] / 18 % kCodePages.size()]);
    QTextCodec::setCodecForLocale(codePage); // before the server makes its decoders
    const size_t chunk = size_t(data[1]) + 1;
    const uint8_t* payload = data + 2;
    const size_t payloadSize = size - 2;

    std::vector<Peer> peers = connectPeers(count);
    harness->texts.clear();
    for (size_t at = 0, n = 0; at < payloadSize; at += chunk, ++n) {
        Peer& peer = peers[n % peers.size()];
        const QByteArray part(reinterpret_cast<const char*>(payload + at),
                              int(std::min(chunk, payloadSize - at)));
        peer.sent += part;
        peer.client->write(part);
        peer.client->flush();
        peer.served->waitForReadyRead(kWaitMs);
    }
    for (int i : order)
        if (i < count) peers[size_t(i)].client->disconnectFromHost();
    if (!pumpUntil([] { return harness->server.mClients.isEmpty(); })) std::abort();
    for (const Peer& peer : peers) {
        const std::unique_ptr<QTextDecoder> whole(codePage->makeDecoder());
        const QString expected = whole->toUnicode(peer.sent);
        // Qt's decoders promise the same text for pieces only when the bytes are valid.
        if (!whole->hasFailure() && harness->texts.value(peer.descriptor) != expected) std::abort();
    }
    QTextCodec::setCodecForLocale(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}

// Bytes sent by one to three loopback clients → TServer's real receive path (readyRead,
// dataReceived, updateClients, updateServer), then the clients close in an order the input
// chooses and every connection must leave the server's list.
//
// Input: byte 0 picks the client count (1-3) and the close order, byte 1 the chunk size
// (1-256); the rest is cut into chunks that go round-robin to the clients.
#include "FuzzSupport.h"

#include <TServer.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace {

const int kWaitMs = 5000;

struct Harness {
    int argc = 1;
    char name[8] = "fuzz";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    TServer server;
    int texts = 0;

    Harness() {
        if (!server.isListening()) std::abort();
        QObject::connect(&server, &TServer::updateServer, [this](const QString&, int) { ++texts; });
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

std::vector<std::unique_ptr<QTcpSocket>> connectClients(int count) {
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < count; ++i) {
        auto client = std::make_unique<QTcpSocket>();
        client->connectToHost(QHostAddress::LocalHost, harness->server.serverPort());
        if (!client->waitForConnected(kWaitMs)) std::abort();
        clients.push_back(std::move(client));
    }
    if (!pumpUntil([&] { return harness->server.mClients.size() == count; })) std::abort();
    return clients;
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
    const size_t chunk = size_t(data[1]) + 1;
    const uint8_t* payload = data + 2;
    const size_t payloadSize = size - 2;

    std::vector<std::unique_ptr<QTcpSocket>> clients = connectClients(count);
    harness->texts = 0;
    for (size_t at = 0, n = 0; at < payloadSize; at += chunk, ++n) {
        QTcpSocket& client = *clients[n % clients.size()];
        client.write(reinterpret_cast<const char*>(payload + at), qint64(std::min(chunk, payloadSize - at)));
        client.flush();
    }
    for (int i : order)
        if (i < count) clients[i]->disconnectFromHost();
    if (!pumpUntil([] { return harness->server.mClients.isEmpty(); })) std::abort();
    // All bytes arrive before the close, so some text must have been passed on.
    if (payloadSize > 0 && harness->texts == 0) std::abort();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}

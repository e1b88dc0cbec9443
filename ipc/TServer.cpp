#include "TServer.h"

#include "IpcPort.h"
#include "IpcText.h"

#include <zkvFunctions.h>

#include <QHostAddress>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const int kIdleTimeoutMs = 10 * 60 * 1000;
const int kMaxClients = 256;
// Long enough for descriptors to come free, short enough that waiting clients stay.
const int kAcceptRetryMs = 1000;
// Connections taken per wake-up, so a flood cannot hold the thread.
const int kMaxAcceptsPerWake = 64;

} // namespace

// Connections are accepted here rather than by QTcpServer: out of descriptors, it either
// stops accepting for good or retries at once, over and over, while the connection waits.
TServer::TServer(QObject* parent, int port)
    : QTcpServer(parent), mIdleTimeoutMs(kIdleTimeoutMs), mMaxClients(kMaxClients) {
    if (!zkqipc::acceptPort("TServer", port)) return;
    if (!listen(QHostAddress::LocalHost, quint16(port))) {
        zkv::outPutDebugString("TServer cannot listen: ", zkq::qstr2str(errorString()));
        return;
    }
    pauseAccepting();
    mAcceptNotifier = new QSocketNotifier(socketDescriptor(), QSocketNotifier::Read, this);
    connect(mAcceptNotifier, &QSocketNotifier::activated, this, &TServer::acceptPending);
}

TServer::~TServer() {
    for (TcpClientSocket* client : mClients) {
        client->disconnect(); // its close must not call back into a server being destroyed
        delete client;
    }
    mClients.clear();
}

void TServer::setIdleTimeout(int ms) {
    mIdleTimeoutMs = ms;
}

void TServer::setMaxClients(int count) {
    mMaxClients = count;
}

void TServer::acceptPending() {
    if (!isListening()) {
        mAcceptNotifier->setEnabled(false); // closed by its owner
        return;
    }
    for (int i = 0; i < kMaxAcceptsPerWake; ++i) {
        const int descriptor = ::accept4(int(socketDescriptor()), nullptr, nullptr, SOCK_CLOEXEC);
        if (descriptor >= 0) {
            incomingConnection(descriptor);
            emit newConnection();
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) retryAcceptingLater(errno);
        return;
    }
}

// The connection stays queued by the system until a retry takes it.
void TServer::retryAcceptingLater(int error) {
    zkv::outPutDebugString(QString::asprintf("TServer cannot accept a connection (%s); retrying in %d ms",
                                             std::strerror(error), kAcceptRetryMs)
                               .toStdString());
    mAcceptNotifier->setEnabled(false);
    QTimer::singleShot(kAcceptRetryMs, mAcceptNotifier,
                       [notifier = mAcceptNotifier] { notifier->setEnabled(true); });
}

void TServer::incomingConnection(qintptr socketDescriptor) {
    const int descriptor = int(socketDescriptor);
    zkv::outPutDebugString(zkqipc::localText("There is a client connection：") + zkv::intToStr(descriptor));
    zkv::outPutDebugString("Enter function incomingConnection", descriptor);
    if (mClients.size() >= mMaxClients) {
        zkv::outPutDebugString(
            QString::asprintf("TServer refuses connection %d: %d clients are connected already", descriptor,
                              int(mClients.size()))
                .toStdString());
        ::close(descriptor);
        return;
    }
    auto* client = new TcpClientSocket();
    connect(client, &TcpClientSocket::updateClients, this, &TServer::updateClients);
    connect(client, qOverload<int>(&TcpClientSocket::disconnected), this, &TServer::slotDisconnected);
    if (!client->setSocketDescriptor(socketDescriptor, QAbstractSocket::ConnectedState,
                                     QIODevice::ReadWrite)) {
        zkv::outPutDebugString("TServer cannot take over connection", descriptor);
        delete client;
        ::close(descriptor);
        return;
    }
    client->closeWhenIdleFor(mIdleTimeoutMs);
    mClients.append(client);
}

void TServer::updateClients(QString text, int socketDescriptor) {
    emit updateServer(text, socketDescriptor);
}

// A closed socket reports -1, so the match is the first closed connection in the list: the
// one that has just closed, since closed connections leave the list as they close.
void TServer::slotDisconnected(int socketDescriptor) {
    zkv::outPutDebugString("slotDisconnected", socketDescriptor);
    for (int i = 0; i < mClients.size(); ++i) {
        if (int(mClients[i]->socketDescriptor()) != socketDescriptor) continue;
        zkv::outPutDebugString("removeAt", i);
        mClients.takeAt(i)->deleteLater(); // it is still inside its own signal
        return;
    }
}

#include "TServer.h"

#include "IpcText.h"

#include <zkvFunctions.h>

#include <QHostAddress>

#include <unistd.h>

TServer::TServer(QObject* parent, int port) : QTcpServer(parent) {
    if (!listen(QHostAddress::LocalHost, quint16(port)))
        zkv::outPutDebugString("TServer cannot listen: ", zkq::qstr2str(errorString()));
}

TServer::~TServer() {
    for (TcpClientSocket* client : mClients) {
        client->disconnect(); // its close must not call back into a server being destroyed
        delete client;
    }
    mClients.clear();
}

void TServer::incomingConnection(qintptr socketDescriptor) {
    const int descriptor = int(socketDescriptor);
    zkv::outPutDebugString(zkqipc::localText("There is a client connection：") + zkv::intToStr(descriptor));
    zkv::outPutDebugString("Enter function incomingConnection", descriptor);
    auto* client = new TcpClientSocket();
    connect(client, SIGNAL(updateClients(QString, int)), this, SLOT(updateClients(QString, int)));
    connect(client, SIGNAL(disconnected(int)), this, SLOT(slotDisconnected(int)));
    if (!client->setSocketDescriptor(socketDescriptor, QAbstractSocket::ConnectedState,
                                     QIODevice::ReadWrite)) {
        zkv::outPutDebugString("TServer cannot take over connection", descriptor);
        delete client;
        ::close(descriptor);
        return;
    }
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

#include "TcpClientSocket.h"

#include <ZKQBase.h>

TcpClientSocket::TcpClientSocket(QObject* parent) : QTcpSocket(parent) {
    connect(this, SIGNAL(readyRead()), this, SLOT(dataReceived()));
    connect(this, SIGNAL(disconnected()), this, SLOT(slotDisconnected()));
}

// No framing: whatever one readyRead made available is one message.
void TcpClientSocket::dataReceived() {
    const qint64 count = bytesAvailable();
    if (count <= 0) return;
    const QByteArray bytes = read(count);
    emit updateClients(zkq::str2qstr(bytes.toStdString()), int(socketDescriptor()));
}

void TcpClientSocket::slotDisconnected() {
    emit disconnected(int(socketDescriptor()));
}

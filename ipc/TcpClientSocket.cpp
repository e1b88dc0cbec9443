#include "TcpClientSocket.h"

#include <zkvFunctions.h>

#include <QTextCodec>

TcpClientSocket::TcpClientSocket(QObject* parent)
    : QTcpSocket(parent), mDecoder(QTextCodec::codecForLocale()->makeDecoder()) {
    connect(this, &QTcpSocket::readyRead, this, &TcpClientSocket::dataReceived);
    // The socket's own signal: this class's disconnected(int) hides it.
    connect(this, &QAbstractSocket::disconnected, this, &TcpClientSocket::slotDisconnected);
    mIdleTimer.setSingleShot(true);
    connect(&mIdleTimer, &QTimer::timeout, this, &TcpClientSocket::closeIdle);
}

void TcpClientSocket::closeWhenIdleFor(int ms) {
    mIdleTimer.start(ms);
}

// No framing: whatever one readyRead made available is one message. A batch holding only
// the start of a character gives no text yet.
void TcpClientSocket::dataReceived() {
    const qint64 count = bytesAvailable();
    if (count <= 0) return;
    if (mIdleTimer.interval() > 0) mIdleTimer.start();
    const QString text = mDecoder->toUnicode(read(count));
    if (!text.isEmpty()) emit updateClients(text, int(socketDescriptor()));
}

void TcpClientSocket::slotDisconnected() {
    emit disconnected(int(socketDescriptor()));
}

void TcpClientSocket::closeIdle() {
    zkv::outPutDebugString(QString::asprintf("TServer closes connection %d: nothing received for %d ms",
                                             int(socketDescriptor()), mIdleTimer.interval())
                               .toStdString());
    abort();
}

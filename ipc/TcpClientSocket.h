#pragma once
// One accepted connection of TServer: passes every batch of received text on, tagged with
// the connection's socket descriptor.

#include "ZKQIpcGlobal.h"

#include <QString>
#include <QTcpSocket>
#include <QTextDecoder>
#include <QTimer>

#include <memory>

class ZKQIPC_API TcpClientSocket : public QTcpSocket {
    Q_OBJECT
public:
    explicit TcpClientSocket(QObject* parent = nullptr);

    // Closes the connection once nothing has arrived for ms milliseconds.
    void closeWhenIdleFor(int ms);

signals:
    void updateClients(QString text, int socketDescriptor);
    // Carries the descriptor at close time, which is already -1.
    void disconnected(int socketDescriptor);

protected slots:
    void dataReceived();
    void slotDisconnected();

private:
    void closeIdle();

    // Keeps the start of a character split between two batches for the next one.
    std::unique_ptr<QTextDecoder> mDecoder;
    QTimer mIdleTimer;
};

#pragma once
// One accepted connection of TServer: passes every batch of received text on, tagged with
// the connection's socket descriptor.

#include "ZKQIpcGlobal.h"

#include <QString>
#include <QTcpSocket>

class ZKQIPC_API TcpClientSocket : public QTcpSocket {
    Q_OBJECT
  public:
    explicit TcpClientSocket(QObject* parent = nullptr);

  signals:
    void updateClients(QString text, int socketDescriptor);
    // Carries the descriptor at close time, which is already -1.
    void disconnected(int socketDescriptor);

  protected slots:
    void dataReceived();
    void slotDisconnected();
};

#pragma once
// Text-message server on the loopback interface: hands every chunk a client sends to its
// owner through updateServer. It never replies.

#include "ZKQIpcGlobal.h"

#include "TcpClientSocket.h"

#include <QList>
#include <QString>
#include <QTcpServer>

class ZKQIPC_API TServer : public QTcpServer {
    Q_OBJECT
  public:
    // Listens on 127.0.0.1 only; port 0 lets the system choose.
    explicit TServer(QObject* parent = nullptr, int port = 0);
    // Closes and releases the connections still open.
    ~TServer() override;

    QList<TcpClientSocket*> mClients; // open connections, in order of acceptance

  signals:
    void updateServer(QString text, int socketDescriptor);

  public slots:
    void updateClients(QString text, int socketDescriptor);
    void slotDisconnected(int socketDescriptor);

  protected:
    void incomingConnection(qintptr socketDescriptor) override;
};

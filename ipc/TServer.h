#pragma once
// Text-message server on the loopback interface: hands every chunk a client sends to its
// owner through updateServer. It never replies.

#include "ZKQIpcGlobal.h"

#include "TcpClientSocket.h"

#include <QList>
#include <QSocketNotifier>
#include <QString>
#include <QTcpServer>

class ZKQIPC_API TServer : public QTcpServer {
    Q_OBJECT
public:
    // Listens on 127.0.0.1 only; port 0 lets the system choose. A port outside 0-65535 is
    // refused with a message.
    explicit TServer(QObject* parent = nullptr, int port = 0);
    // Closes and releases the connections still open.
    ~TServer() override;

    // For connections accepted from now on: one that sends nothing for ms milliseconds is
    // closed (default 10 minutes).
    void setIdleTimeout(int ms);
    // Connections beyond this many open ones are closed at once, with a log line (default 256).
    void setMaxClients(int count);

    QList<TcpClientSocket*> mClients; // open connections, in order of acceptance

signals:
    void updateServer(QString text, int socketDescriptor);

public slots:
    void updateClients(QString text, int socketDescriptor);
    void slotDisconnected(int socketDescriptor);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void acceptPending();
    void retryAcceptingLater(int error);

    int mIdleTimeoutMs;
    int mMaxClients;
    QSocketNotifier* mAcceptNotifier = nullptr;
};

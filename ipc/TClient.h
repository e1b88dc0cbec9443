#pragma once
// Blocking request/reply client for the host computer's vision server. Commands and replies
// end with the marker "#Vision". Connects on first use and again after any failure; usable
// from a thread without an event loop.

#include "ZKQIpcGlobal.h"

#include <QString>
#include <QTcpSocket>

class ZKQIPC_API TClient : public QTcpSocket {
    Q_OBJECT
public:
    TClient();
    ~TClient() override;

    // Takes effect at the next connection. A port outside 0-65535 is refused with a
    // message, and no connection is made until a valid one is set.
    void setPara(QString ip, int port);
    // True when every byte of the command was handed to the network.
    bool sendCmd(QString cmd);
    // The reply without its marker; empty on any failure.
    QString sendMsg(QString msg);

private:
    void createClient();
    void destoryClient();
    void discardStaleReply();

    QString mIp = "127.0.0.1";
    int mPort = 1010;
    QTcpSocket* mSocket = nullptr;
    bool mConnected = false;
};

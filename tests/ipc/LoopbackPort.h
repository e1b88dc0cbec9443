#pragma once
// A port of 127.0.0.1 that nothing listens on (free a moment ago).

#include <QHostAddress>
#include <QTcpServer>

inline quint16 unusedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

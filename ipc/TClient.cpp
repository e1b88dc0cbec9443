#include "TClient.h"

#include "IpcPort.h"
#include "IpcText.h"

#include <zkvFunctions.h>

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QThread>

#include <sys/socket.h>

namespace {

const QString kMarker = QStringLiteral("#Vision");
const QByteArray kMarkerBytes = QByteArrayLiteral("#Vision");
const int kConnectWaitMs = 1000;
const int kWriteWaitMs = 30000;
const int kReplyWaitMs = 5000;
const unsigned long kAfterWritePauseMs = 10;
// Bounds the discarding of late bytes against a peer that sends without end.
const int kMaxStaleReads = 256;

const std::string kNotConnectedMessage = zkqipc::preparedMessage("TClient", "未连接到上位机服务器");

} // namespace

TClient::TClient() = default;

TClient::~TClient() {
    delete mSocket;
}

void TClient::setPara(QString ip, int port) {
    zkqipc::acceptPort("TClient", port);
    mIp = ip;
    mPort = port;
}

// A port outside 0-65535 is never connected to (it was refused in setPara).
void TClient::createClient() {
    mSocket = new QTcpSocket();
    if (!zkqipc::portInRange(mPort)) return;
    mSocket->connectToHost(QHostAddress(mIp), quint16(mPort), QIODevice::ReadWrite);
    mConnected = mSocket->waitForConnected(kConnectWaitMs);
}

void TClient::destoryClient() {
    delete mSocket;
    mSocket = nullptr;
    mConnected = false;
}

// The later parts of an earlier reply would otherwise be taken for the reply to the next
// command, and every reply after it would stay one behind. Read beneath the
// socket, without waiting, so that a peer's close is still noticed by the exchange itself.
void TClient::discardStaleReply() {
    mSocket->readAll();
    char scrap[4096];
    for (int i = 0; i < kMaxStaleReads; ++i)
        if (::recv(int(mSocket->socketDescriptor()), scrap, sizeof(scrap), MSG_DONTWAIT) <= 0) return;
}

bool TClient::sendCmd(QString cmd) {
    if (!mConnected) {
        destoryClient();
        createClient();
        if (!mConnected) {
            zkv::APPshowMessage(kNotConnectedMessage, zkv::LK_FAILURE);
            return false;
        }
    }
    discardStaleReply();
    const QString text = (cmd + kMarker).simplified();
    const std::string bytes = zkq::qstr2str(text);
    const qint64 written = mSocket->write(bytes.data(), qint64(bytes.size()));
    if (written < qint64(bytes.size())) {
        zkv::outPutDebugString(zkq::qstr2str(text) + "an error occurred when writing data in TClient", 1);
        zkv::outPutDebugString(
            QString::asprintf("writesize : %d, datagramSize: %d", int(written), int(bytes.size()))
                .toStdString(),
            1);
        mConnected = false;
        return false;
    }
    mSocket->flush();
    mSocket->waitForBytesWritten(kWriteWaitMs);
    QThread::msleep(kAfterWritePauseMs);
    return true;
}

// A reply may come in several parts: it is read until its marker arrives or the wait runs
// out, so no part of it is left to be taken for the next command's reply.
QString TClient::sendMsg(QString msg) {
    if (!sendCmd(msg)) return QString();
    const QDeadlineTimer deadline(kReplyWaitMs);
    QByteArray reply = mSocket->readAll(); // read in while the command was being written
    while (!reply.contains(kMarkerBytes)) {
        if (!mSocket->waitForReadyRead(int(deadline.remainingTime()))) break;
        reply += mSocket->readAll();
    }
    if (reply.isEmpty()) {
        zkv::APPshowMessage("waitForReadyRead failed", zkv::LK_FAILURE);
        mConnected = false;
        return QString();
    }
    const QString text = zkq::str2qstr(reply.toStdString());
    const int marker = text.lastIndexOf(kMarker);
    return marker < 0 ? text : text.left(marker);
}

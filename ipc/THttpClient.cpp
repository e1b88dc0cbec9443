#include "THttpClient.h"

#include "IpcText.h"

#include <zkvFunctions.h>

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>

namespace {

const std::string kNoHttpsMessage = zkqipc::preparedMessage("THttpClient", "不支持https");
const int kInactivityTimeoutMs = 30000;
const qint64 kMaxBodySize = 64 * 1024 * 1024;
const int kMaxRedirects = 5;

// Names the failure without the URL's user info or query, which may hold secrets.
void logFailure(const QNetworkReply& reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    zkv::outPutDebugString(
        QString("THttpClient %1: %2, HTTP status %3")
            .arg(reply.url().toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment),
                 QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply.error()),
                 status.isValid() ? status.toString() : QString("none"))
            .toStdString());
}

void reportTooLarge(qint64 limit) {
    zkv::APPshowMessage(
        QString("THttpClient: the reply is larger than %1 bytes and was dropped").arg(limit).toStdString(),
        zkv::LK_FAILURE);
}

} // namespace

THttpClient::THttpClient()
    : QObject(nullptr), mInactivityTimeoutMs(kInactivityTimeoutMs), mMaxBodySize(kMaxBodySize) {}

THttpClient::~THttpClient() = default;

void THttpClient::setInactivityTimeout(int ms) {
    mInactivityTimeoutMs = ms;
}

void THttpClient::setMaxBodySize(qint64 bytes) {
    mMaxBodySize = bytes;
}

// User input: a bare host gets a scheme. Only the web's schemes are taken: a path would
// otherwise become a file: URL and read a local file, and other schemes reach other services.
bool THttpClient::prepareUrl(const std::string& url, QUrl& prepared) {
    prepared = QUrl::fromUserInput(zkq::str2qstr(url));
    if (!prepared.isValid()) {
        zkv::APPshowMessage("newUrl.isValid", zkv::LK_FAILURE);
        return false;
    }
    const QString scheme = prepared.scheme().toLower();
    if (scheme == "http" || scheme == "https") return true;
    zkv::APPshowMessage("THttpClient takes only http and https URLs, not " + zkq::qstr2str(scheme) + ":",
                        zkv::LK_FAILURE);
    return false;
}

// Moved resources are followed, but never from https to http.
QNetworkRequest THttpClient::makeRequest(const QUrl& url) const {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setTransferTimeout(mInactivityTimeoutMs);
    return request;
}

// Ends with success, an HTTP or network error, a failed certificate check, a transfer that
// stalls, or a body over the size limit, which is dropped before it is all in memory.
QByteArray THttpClient::waitForBody(QNetworkReply* reply, bool* complete) {
    bool tooLarge = false;
    // Counted as announced, as received on the wire and as decompressed: a compressed body
    // may grow far beyond what was sent.
    qint64 received = 0;
    const auto checkSize = [&] {
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (tooLarge || std::max({announced, received, reply->bytesAvailable()}) <= mMaxBodySize) return;
        tooLarge = true;
        reply->abort();
    };
    const QMetaObject::Connection onHeaders =
        connect(reply, &QNetworkReply::metaDataChanged, this, checkSize);
    const QMetaObject::Connection onData = connect(reply, &QNetworkReply::readyRead, this, checkSize);
    const QMetaObject::Connection onProgress =
        connect(reply, &QNetworkReply::downloadProgress, this, [&](qint64 bytes, qint64) {
            received = bytes;
            checkSize();
        });
    connect(reply, &QNetworkReply::finished, &mLoop, &QEventLoop::quit);
    if (!reply->isFinished()) mLoop.exec();
    disconnect(onHeaders);
    disconnect(onData);
    disconnect(onProgress);
    if (complete) *complete = reply->error() == QNetworkReply::NoError;
    if (tooLarge) {
        reportTooLarge(mMaxBodySize);
        return QByteArray();
    }
    if (reply->error() != QNetworkReply::NoError) logFailure(*reply);
    return reply->isOpen() ? reply->readAll() : QByteArray(); // a stalled call was closed
}

QString THttpClient::postData(std::string url, QByteArray body) {
    QUrl target;
    if (!prepareUrl(url, target)) return QString();
    QNetworkRequest request = makeRequest(target);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    QNetworkAccessManager manager;
    return QString::fromUtf8(waitForBody(manager.post(request, body), nullptr));
}

QByteArray THttpClient::sendData(std::string url, bool* complete) {
    if (complete) *complete = false;
    if (!isSupportHttps()) {
        zkv::APPshowMessage(kNoHttpsMessage, zkv::LK_FAILURE);
        return QByteArray();
    }
    QUrl target;
    if (!prepareUrl(url, target)) return QByteArray();
    QNetworkAccessManager manager;
    return waitForBody(manager.get(makeRequest(target)), complete);
}

QString THttpClient::sendDataS(std::string url) {
    return QString::fromUtf8(sendData(url));
}

// Decoded in memory, so concurrent callers and read-only program folders are no concern.
// A body cut short would decode into a partly grey picture, so only a complete one is used.
cv::Mat THttpClient::sendDataM(std::string url) {
    bool complete = false;
    const QByteArray body = sendData(url, &complete);
    if (!complete || body.isEmpty()) return cv::Mat();
    const cv::Mat encoded(1, body.size(), CV_8UC1, const_cast<char*>(body.constData()));
    try {
        return cv::imdecode(encoded, cv::IMREAD_COLOR);
    } catch (const cv::Exception& e) {
        zkv::outPutDebugString("THttpClient cannot decode picture: ", e.what());
        return cv::Mat();
    }
}

bool THttpClient::isSupportHttps() {
    QNetworkAccessManager manager;
    return manager.supportedSchemes().contains("https");
}

#include "THttpClient.h"

#include "IpcText.h"

#include <zkvFunctions.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <opencv2/imgcodecs.hpp>

namespace {

const std::string kNoHttpsMessage = zkqipc::preparedMessage("THttpClient", "不支持https");

} // namespace

THttpClient::THttpClient() : QObject(nullptr) {}

THttpClient::~THttpClient() = default;

// User input: a bare host or path gets a scheme.
bool THttpClient::prepareUrl(const std::string& url, QUrl& prepared) {
    prepared = QUrl::fromUserInput(zkq::str2qstr(url));
    if (prepared.isValid()) return true;
    zkv::APPshowMessage("newUrl.isValid", 1);
    return false;
}

// No time limit: the reply ends with success, an HTTP or network error, or a failed
// certificate check, each of which finishes it.
QByteArray THttpClient::waitForBody(QNetworkReply* reply) {
    connect(reply, SIGNAL(finished()), &mLoop, SLOT(quit()));
    if (!reply->isFinished()) mLoop.exec();
    return reply->readAll();
}

QString THttpClient::postData(std::string url, QByteArray body) {
    QUrl target;
    if (!prepareUrl(url, target)) return QString();
    QNetworkRequest request(target);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    QNetworkAccessManager manager;
    return QString::fromUtf8(waitForBody(manager.post(request, body)));
}

QByteArray THttpClient::sendData(std::string url) {
    if (!isSupportHttps()) {
        zkv::APPshowMessage(kNoHttpsMessage, 1);
        return QByteArray();
    }
    QUrl target;
    if (!prepareUrl(url, target)) return QByteArray();
    QNetworkAccessManager manager;
    return waitForBody(manager.get(QNetworkRequest(target)));
}

QString THttpClient::sendDataS(std::string url) {
    return QString::fromUtf8(sendData(url));
}

// Decoded in memory, so concurrent callers and read-only program folders are no concern.
cv::Mat THttpClient::sendDataM(std::string url) {
    const QByteArray body = sendData(url);
    if (body.isEmpty()) return cv::Mat();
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

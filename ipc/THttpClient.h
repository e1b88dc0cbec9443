#pragma once
// Blocking HTTP calls: each request waits in a private event loop until its reply has
// finished. Calls must come from the thread that created the client, one at a time.

#include "ZKQIpcGlobal.h"

#include <QByteArray>
#include <QEventLoop>
#include <QObject>
#include <QString>

#include <opencv2/core.hpp>

#include <string>

class QNetworkReply;
class QNetworkRequest;
class QUrl;

class ZKQIPC_API THttpClient : public QObject {
    Q_OBJECT
public:
    THttpClient();
    ~THttpClient() override;

    // POSTs body as a form; the reply body as text (whatever arrived, also after an HTTP or
    // network error), empty when the URL is invalid.
    QString postData(std::string url, QByteArray body);
    // GET; the reply body as text, whatever arrived.
    QString sendDataS(std::string url);
    // GET; the reply body decoded as a colour picture, empty when the transfer failed or
    // the body is none.
    cv::Mat sendDataM(std::string url);

    // A call ends when no byte has moved for this long (default 30 s); a transfer that
    // keeps making progress goes on.
    void setInactivityTimeout(int ms);
    // A reply body larger than this is dropped with a message (default 64 MiB).
    void setMaxBodySize(qint64 bytes);

private:
    QByteArray sendData(std::string url, bool* complete = nullptr);
    bool isSupportHttps();
    bool prepareUrl(const std::string& url, QUrl& prepared);
    QNetworkRequest makeRequest(const QUrl& url) const;
    QByteArray waitForBody(QNetworkReply* reply, bool* complete);

    QEventLoop mLoop;
    int mInactivityTimeoutMs;
    qint64 mMaxBodySize;
};

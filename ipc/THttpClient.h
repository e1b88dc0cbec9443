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
class QUrl;

class ZKQIPC_API THttpClient : public QObject {
    Q_OBJECT
  public:
    THttpClient();
    ~THttpClient() override;

    // POSTs body as a form; the reply body as text, empty when the URL is invalid.
    QString postData(std::string url, QByteArray body);
    // GET; the reply body as text.
    QString sendDataS(std::string url);
    // GET; the reply body decoded as a colour picture, empty when it is none.
    cv::Mat sendDataM(std::string url);

  private:
    QByteArray sendData(std::string url);
    bool isSupportHttps();
    bool prepareUrl(const std::string& url, QUrl& prepared);
    QByteArray waitForBody(QNetworkReply* reply);

    QEventLoop mLoop;
};

#include "rtspAddress.h"

#include <gstSupport.h>
#include <zkvFunctions.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {
std::string percentEncoded(const std::string& text) {
    return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

std::string fill(std::string urlTemplate, const std::string& account, const std::string& password,
                 const std::string& ip, int resolution) {
    replaceAll(urlTemplate, "{account}", account);
    replaceAll(urlTemplate, "{password}", password);
    replaceAll(urlTemplate, "{ip}", ip);
    replaceAll(urlTemplate, "{resolution}", std::to_string(resolution));
    return urlTemplate;
}
} // namespace

std::string loadUrlTemplate(const std::string& configFile) {
    QFile file(QString::fromStdString(configFile));
    if (!file.open(QIODevice::ReadOnly)) {
        zkv::outPutDebugString("camera URL template: no " + configFile + ", using ",
                               std::string(kDefaultUrlTemplate));
        return kDefaultUrlTemplate;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    const QString url = doc.object().value("url").toString();
    if (error.error != QJsonParseError::NoError || url.isEmpty()) {
        zkv::APPshowMessage(configFile + " holds no \"url\" text; using " + kDefaultUrlTemplate,
                            zkv::LK_FAILURE);
        return kDefaultUrlTemplate;
    }
    return url.toStdString();
}

std::string hostProblem(const std::string& ip) {
    if (ip.empty()) return "it is empty";
    for (unsigned char c : ip) {
        // Any of these would move the text out of the host part of the URL.
        if (c <= ' ' || c == 0x7f || std::string("/\\@?#").find(static_cast<char>(c)) != std::string::npos)
            return "it contains characters not allowed in an address (space, control, / \\ @ ? #)";
    }
    return std::string();
}

std::string templateProblem(const std::string& urlTemplate) {
    if (urlTemplate.rfind("rtsp", 0) != 0 || urlTemplate.find("://") == std::string::npos)
        return "it is not an rtsp:// URL";
    return std::string();
}

TRtspAddress expandUrlTemplate(const std::string& urlTemplate, const std::string& account,
                               const std::string& password, const std::string& ip, int resolution) {
    TRtspAddress address;
    const std::string encodedPassword = percentEncoded(password);
    address.url = fill(urlTemplate, percentEncoded(account), encodedPassword, ip, resolution);
    address.masked = fill(urlTemplate, "***", "***", ip, resolution);
    address.secrets = {password, encodedPassword};
    return address;
}

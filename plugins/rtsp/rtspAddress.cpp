/*
 * Reads stream URL templates from a JSON file and fills their placeholders to get an address. A
 * main template that cannot be read is replaced by the default, a sub-stream template by an empty
 * string. hostProblem() and templateProblem() only return a reason, and expandUrlTemplate() does
 * not call them, so the caller has to ask them first.
 */
#include "rtspAddress.h"

#include <gstSupport.h>
#include <zkvFunctions.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {
std::string percentEncoded(const std::string& text) {
    // Everything but letters, digits and - . _ ~ is encoded: "p@ss" becomes "p%40ss", so its @
    // cannot end the account part of the URL.
    return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

std::string fill(std::string urlTemplate, const std::string& account, const std::string& password,
                 const std::string& ip, int resolution) {
    // Later replacements also see the texts put in earlier. An account "{ip}" arrives here as
    // "%7Bip%7D", so it is not taken for a placeholder.
    replaceAll(urlTemplate, "{account}", account);
    replaceAll(urlTemplate, "{password}", password);
    replaceAll(urlTemplate, "{ip}", ip);
    replaceAll(urlTemplate, "{resolution}", std::to_string(resolution));
    return urlTemplate;
}
} // namespace

namespace {
// The text under key of the JSON object in configFile; false when the file cannot be read or
// holds no JSON object.
bool readTemplate(const std::string& configFile, const char* key, std::string& value) {
    QFile file(QString::fromStdString(configFile));
    if (!file.open(QIODevice::ReadOnly)) return false;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    // A missing key or a value that is not text gives an empty string, not an error.
    value = doc.object().value(key).toString().toStdString();
    return error.error == QJsonParseError::NoError && doc.isObject();
}
} // namespace

std::string loadUrlTemplate(const std::string& configFile) {
    std::string url;
    if (!QFile::exists(QString::fromStdString(configFile))) {
        zkv::outPutDebugString("camera URL template: no " + configFile + ", using ",
                               std::string(kDefaultUrlTemplate));
        return kDefaultUrlTemplate;
    }
    // The file {"url": 5} reads without error but leaves url empty, hence the second test.
    if (!readTemplate(configFile, "url", url) || url.empty()) {
        zkv::APPshowMessage(configFile + " holds no \"url\" text; using " + kDefaultUrlTemplate,
                            zkv::LK_FAILURE);
        return kDefaultUrlTemplate;
    }
    return url;
}

std::string loadSubUrlTemplate(const std::string& configFile) {
    std::string url;
    // The result can be ignored: after a failure url is empty, which already means no sub-stream.
    readTemplate(configFile, "subUrl", url);
    return url;
}

std::string hostProblem(const std::string& ip) {
    if (ip.empty()) return "it is empty";
    // Unsigned, so the bytes of a non-ASCII character do not compare as negative and pass for
    // control characters.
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

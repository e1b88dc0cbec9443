/*
 * Reads the Modbus settings from JSON, writes them back and reports what cannot be used. fromJson
 * starts from the defaults and replaces each value that passes its check; a missing key keeps its
 * default silently, a wrong value is reported. Client entries are kept even when they are no
 * address, so that unusableClients can name them later.
 */
#include "modbus/TModbusSettings.h"

#include "modbus/TIpAddress.h"

#include <zkvFunctions.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {
void complain(const std::string& text) {
    zkv::APPshowMessage("settings: modbus " + text, zkv::LK_FAILURE);
}

// The stored value as the user wrote it, for a list entry that is no text.
std::string jsonText(const QJsonValue& value) {
    if (value.isString()) return value.toString().toStdString();
    // QJsonDocument holds an array or an object, not a bare value, so the value is wrapped and the
    // brackets cut off: 42 becomes [42], then 42.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2).toStdString();
}

std::string joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& t : texts)
        all += (all.empty() ? "\"" : ", \"") + t + "\"";
    return all;
}
} // namespace

void TModbusSettings::fromJson(const QJsonObject& obj) {
    *this = TModbusSettings();
    const QJsonValue on = obj.value("enabled");
    if (on.isBool())
        enabled = on.toBool();
    else if (!on.isUndefined())
        complain("enabled must be true or false, using false");
    const QJsonValue address = obj.value("bind");
    // parseIpAddress accepts surrounding blanks, so the stored text is trimmed.
    if (address.isString() && parseIpAddress(address.toString().toStdString()))
        bind = address.toString().trimmed().toStdString();
    else if (!address.isUndefined())
        complain("bind must be an IP address of this machine, such as \"192.168.10.5\"; using " + bind);
    const QJsonValue number = obj.value("port");
    const double p = number.toDouble(std::nan(""));
    // 502.5 fails the floor test, and the text "502" fails isDouble; both leave the default port.
    if (number.isDouble() && p == std::floor(p) && p >= 1 && p <= 65535)
        port = int(p);
    else if (!number.isUndefined())
        complain("port must be a whole number from 1 to 65535, using " + std::to_string(port));
    readAllowedClients(obj.value("allowedClients"));
}

void TModbusSettings::readAllowedClients(const QJsonValue& stored) {
    if (stored.isUndefined()) return;
    // Entries that are no address are named when the server starts.
    if (!stored.isArray()) {
        // A value that is no list is kept as a single entry. Dropping it would leave the list
        // empty, which the server takes as leave for every client to connect.
        allowedClients.push_back(jsonText(stored));
        complain("allowedClients must be a list of IP addresses, such as [\"192.168.10.20\"]; read as [" +
                 joined(allowedClients) + "]");
    } else {
        for (const QJsonValue& entry : stored.toArray())
            allowedClients.push_back(jsonText(entry));
    }
}

QJsonObject TModbusSettings::toJson() const {
    QJsonArray clients;
    for (const std::string& c : allowedClients)
        clients.append(QString::fromStdString(c));
    return QJsonObject{{"enabled", enabled},
                       {"bind", QString::fromStdString(bind)},
                       {"port", port},
                       {"allowedClients", clients}};
}

// Checks again what fromJson checked, since the fields can also be set without it. Empty text
// means the server may try to listen.
std::string TModbusSettings::problem() const {
    if (!parseIpAddress(bind)) return "the address to listen on, \"" + bind + "\", is no IP address";
    // 0, the system's choice, is for tests; the file and the dialog give 1 to 65535.
    if (port < 0 || port > 65535) return "the port " + std::to_string(port) + " is not 1 to 65535";
    return std::string();
}

std::vector<std::string> TModbusSettings::unusableClients() const {
    std::vector<std::string> unusable;
    for (const std::string& c : allowedClients)
        if (!parseIpAddress(c)) unusable.push_back(c);
    return unusable;
}

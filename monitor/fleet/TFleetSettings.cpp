/*
 * Turns the settings into JSON and back, judges whether they can be used, and derives the topic
 * base from them. The password has a path of its own: loadPassword decrypts the stored form on
 * reading and storedPassword makes it again on writing, with undecryptedPassWord carrying a value
 * that could not be decrypted from one to the other. problem and clearLoginWarning return text for
 * the user, and an empty string when there is nothing to say.
 */
#include "fleet/TFleetSettings.h"

#include "config/TLegacyImport.h"

#include <ZKQBase.h>
#include <zkvFunctions.h>
#include <zkvOs.h>

#include <QSysInfo>

#include <tuple>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {
const char* kPasswordName = "MQTT password";

// Wildcards and empty levels would make the broker refuse or misroute every message.
bool validTopicPart(const std::string& part, bool slashAllowed) {
    if (part.empty() || part.front() == '/' || part.back() == '/') return false;
    // A prefix may have several levels and a node name is just one: site/hall passes as a prefix
    // but not as a node name, and site//hall fails as both.
    if (part.find_first_of(slashAllowed ? "+#" : "+#/") != std::string::npos) return false;
    return part.find("//") == std::string::npos && part.find('\0') == std::string::npos;
}

// Only the literal text counts: nothing is looked up, so no name server decides.
bool isLoopbackHost(const std::string& host) {
    if (QString::fromStdString(host).compare("localhost", Qt::CaseInsensitive) == 0) return true;
    in_addr v4{};
    // The whole 127 block counts: in host order the first of the four bytes is on top, so
    // 0x7F000001 shifted right by 24 bits leaves 0x7F, which is 127.
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    // A mapped address keeps its four IPv4 bytes at 12 to 15, so byte 12 is the one the IPv4 check
    // above tests.
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}
} // namespace

void TFleetSettings::fromJson(const QJsonObject& obj) {
    QJsonObject o = obj;
    zkq::getJsonValueBool(o, "enabled", enabled);
    zkq::getJsonValueString(o, "host", host);
    zkq::getJsonValueInt(o, "port", port);
    zkq::getJsonValueString(o, "user", user);
    if (o.value("passWord").isString()) loadPassword(zkq::qstr2str(o.value("passWord").toString()));
    zkq::getJsonValueBool(o, "tls", tls);
    zkq::getJsonValueString(o, "caFile", caFile);
    zkq::getJsonValueString(o, "topicPrefix", topicPrefix);
    zkq::getJsonValueString(o, "nodeName", nodeName);
}

QJsonObject TFleetSettings::toJson() const {
    return QJsonObject{{"enabled", enabled},
                       {"host", zkq::str2qstr(host)},
                       {"port", port},
                       {"user", zkq::str2qstr(user)},
                       {"passWord", storedPassword()},
                       {"tls", tls},
                       {"caFile", zkq::str2qstr(caFile)},
                       {"topicPrefix", zkq::str2qstr(topicPrefix)},
                       {"nodeName", zkq::str2qstr(nodeName)}};
}

void TFleetSettings::loadPassword(const std::string& stored) {
    undecryptedPassWord.clear();
    passWord = stored;
    // Text without protection is taken as the password itself; protected text is decrypted into
    // passWord.
    if (!zkvos::isProtectedSecret(stored) || zkvos::unprotectSecret(stored, passWord)) return;
    passWord.clear();
    undecryptedPassWord = stored;
    zkv::APPshowMessage("MQTT password cannot be decrypted (the key file is missing or was replaced); it is "
                        "kept as stored until a new one is entered",
                        zkv::LK_FAILURE);
}

QString TFleetSettings::storedPassword() const {
    // A newly entered password wins; an empty one leaves the undecryptable text in place.
    if (passWord.empty() && !undecryptedPassWord.empty()) return zkq::str2qstr(undecryptedPassWord);
    return protectedPasswordValue(passWord, kPasswordName);
}

std::string TFleetSettings::effectiveNodeName() const {
    return nodeName.empty() ? zkq::qstr2str(QSysInfo::machineHostName()) : nodeName;
}

std::string TFleetSettings::topicBase() const {
    return topicPrefix + "/" + effectiveNodeName() + "/";
}

std::string TFleetSettings::problem() const {
    if (host.empty()) return "no MQTT broker host is set";
    if (port < 1 || port > 65535) return "the MQTT port " + std::to_string(port) + " is not 1 to 65535";
    if (tls && caFile.empty()) return "MQTT over TLS needs a CA file";
    if (!validTopicPart(topicPrefix, true))
        return "the MQTT topic prefix \"" + topicPrefix + "\" may not be empty or hold +, # or empty levels";
    // Checks the effective name, so a machine's host name standing in for an empty setting has to
    // pass too.
    if (!validTopicPart(effectiveNodeName(), false))
        return "the MQTT node name \"" + effectiveNodeName() + "\" may not be empty or hold /, + or #";
    return std::string();
}

bool TFleetSettings::operator==(const TFleetSettings& o) const {
    // undecryptedPassWord stays out: it has no edit field, and a new password shows up in
    // passWord.
    return std::tie(enabled, host, port, user, passWord, tls, caFile, topicPrefix, nodeName) ==
           std::tie(o.enabled, o.host, o.port, o.user, o.passWord, o.tls, o.caFile, o.topicPrefix,
                    o.nodeName);
}

std::string TFleetSettings::clearLoginWarning() const {
    const bool login = !user.empty() || !passWord.empty() || !undecryptedPassWord.empty();
    if (tls || !login || isLoopbackHost(host)) return std::string();
    return "fleet output: the MQTT login (user and password) goes to " + host +
           " in the clear, readable on the network; turn on tls to protect it";
}

#pragma once
// Settings of the optional fleet output: person states, camera health and events of this
// monitor published to an MQTT broker. Kept under "mqtt" in the settings file.

#include <QJsonObject>

#include <string>

class TFleetSettings {
public:
    bool enabled = false;
    std::string host;
    int port = 1883;
    std::string user;
    std::string passWord;
    // The stored password when it could not be decrypted: written back unchanged until a new
    // password is entered.
    std::string undecryptedPassWord;
    bool tls = false;
    std::string caFile;
    std::string topicPrefix = "zkvmonitor";
    // Empty means the host name, so one settings file serves every machine.
    std::string nodeName;

    void fromJson(const QJsonObject& obj);
    QJsonObject toJson() const;

    std::string effectiveNodeName() const;
    // "<prefix>/<node>/": every topic of this monitor starts with it.
    std::string topicBase() const;
    // Empty when the settings can be used; otherwise what is wrong, for the user.
    std::string problem() const;
    // A warning for the user when a login goes without TLS to a broker that is not on this
    // machine (judged from the host's text alone: a name other than localhost counts as
    // remote); empty otherwise.
    std::string clearLoginWarning() const;

    // Compares what the user edits.
    bool operator==(const TFleetSettings& other) const;
    bool operator!=(const TFleetSettings& other) const { return !(*this == other); }

private:
    void loadPassword(const std::string& stored);
    QString storedPassword() const;
};

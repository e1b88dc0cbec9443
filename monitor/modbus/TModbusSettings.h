#pragma once
// Settings of the Modbus TCP server through which a PLC reads the status block, kept under
// "modbus" in the settings file.

#include <QJsonObject>

#include <string>
#include <vector>

class TModbusSettings {
public:
    static constexpr const char* kDefaultBind = "127.0.0.1";
    static constexpr int kDefaultPort = 502;

    bool enabled = false;
    std::string bind = kDefaultBind; // a literal IPv4 or IPv6 address of this machine
    int port = kDefaultPort;
    // Empty: any client; otherwise only these addresses may connect.
    std::vector<std::string> allowedClients;

    // Reads the keys present. A value of the wrong type or out of range gives way to its
    // default, with a message; allowedClients never does, as its default would let everyone
    // in: what is not a list of addresses is kept and allows no client until it is mended.
    void fromJson(const QJsonObject& obj);
    QJsonObject toJson() const;

    // Empty when a server can be started with these; otherwise what is wrong, for the user.
    std::string problem() const;
    // The allowedClients entries that are no IP address: they allow no client.
    std::vector<std::string> unusableClients() const;

    bool operator==(const TModbusSettings& o) const {
        return enabled == o.enabled && bind == o.bind && port == o.port && allowedClients == o.allowedClients;
    }
    bool operator!=(const TModbusSettings& o) const { return !(*this == o); }

private:
    void readAllowedClients(const QJsonValue& stored);
};

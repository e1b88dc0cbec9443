/*
 * Turns address text and socket addresses into one 16-byte form in network byte order, and back
 * into text. Parsed text and peers both take IPv4 through mapped, so a configured address and a
 * connected peer can be compared byte for byte; ipAddressText uses isMapped to show such an
 * address as IPv4 again.
 */
#include "modbus/TIpAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace {
TIpAddress mapped(const in_addr& v4) {
    TIpAddress a{};
    a[10] = a[11] = 0xff;
    std::memcpy(a.data() + 12, &v4, 4);
    return a;
}

bool isMapped(const TIpAddress& a) {
    for (int i = 0; i < 10; ++i)
        if (a[i]) return false;
    return a[10] == 0xff && a[11] == 0xff;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    // Blank text ends here, because substr throws when it starts at npos.
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}
} // namespace

std::optional<TIpAddress> parseIpAddress(const std::string& text) {
    const std::string t = trimmed(text);
    in_addr v4{};
    if (inet_pton(AF_INET, t.c_str(), &v4) == 1) return mapped(v4);
    TIpAddress v6{};
    if (inet_pton(AF_INET6, t.c_str(), v6.data()) == 1) return v6;
    return std::nullopt;
}

std::optional<TIpAddress> peerAddress(const sockaddr* peer) {
    if (peer->sa_family == AF_INET) return mapped(reinterpret_cast<const sockaddr_in*>(peer)->sin_addr);
    if (peer->sa_family != AF_INET6) return std::nullopt;
    TIpAddress a{};
    std::memcpy(a.data(), &reinterpret_cast<const sockaddr_in6*>(peer)->sin6_addr, a.size());
    return a;
}

std::string ipAddressText(const TIpAddress& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (isMapped(address))
        inet_ntop(AF_INET, address.data() + 12, text, sizeof(text));
    else
        inet_ntop(AF_INET6, address.data(), text, sizeof(text));
    return text;
}

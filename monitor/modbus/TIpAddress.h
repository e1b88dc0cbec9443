#pragma once
// IP addresses as the Modbus settings name them: literal IPv4 or IPv6 text, never a name to
// look up, so no name server decides who may connect.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

struct sockaddr;

// IPv6 form; an IPv4 address is held as its IPv4-mapped IPv6 address, so that a peer that
// reaches a server bound to "::" matches the same entry as one that reaches "0.0.0.0".
using TIpAddress = std::array<std::uint8_t, 16>;

// Empty when text (without surrounding spaces) is no literal IPv4 or IPv6 address.
std::optional<TIpAddress> parseIpAddress(const std::string& text);
// The address of a connected peer (IPv4 or IPv6); empty for any other family.
std::optional<TIpAddress> peerAddress(const sockaddr* peer);
// "192.0.2.7" for an IPv4 (or IPv4-mapped) address, "2001:db8::7" otherwise.
std::string ipAddressText(const TIpAddress& address);

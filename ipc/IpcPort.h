#pragma once
// TCP ports are 16-bit: a larger number, cast down, would wrap onto some other port.

#include <zkvFunctions.h>

#include <string>

namespace zkqipc {

inline bool portInRange(int port) {
    return port >= 0 && port <= 65535;
}

// False, with a message naming the refusing class, for a number that is no port.
inline bool acceptPort(const char* who, int port) {
    if (portInRange(port)) return true;
    zkv::APPshowMessage(std::string(who) + ": port " + std::to_string(port) + " is outside 0-65535",
                        zkv::LK_FAILURE);
    return false;
}

} // namespace zkqipc

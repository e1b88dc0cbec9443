/*
 * Lays one status snapshot out as the bits and registers a PLC reads. modbusMap takes person,
 * running and age per camera and calls statusClear once, so the clear bit and the clear register
 * agree.
 */
#include "modbus/TModbusMap.h"

#include <algorithm>

namespace {
constexpr int kCameras = ZKV_STATUS_CAMERA_COUNT;

std::uint16_t ageMs(const TStatusSnapshot& s, int camera) {
    if (!s.running[camera] || s.decidedAt[camera] == TStatusSnapshot::Clock::time_point{})
        return kModbusAgeUnknown;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(s.takenAt - s.decidedAt[camera]).count();
    // A decision newer than takenAt gives 0; 70000 ms gives 65535, where a plain cast would wrap
    // to 4464.
    return std::uint16_t(std::clamp<long long>(ms, 0, kModbusAgeUnknown));
}
} // namespace

// With no camera in use nothing is watched, so nothing is clear.
bool statusClear(const TStatusSnapshot& s) {
    if (s.camerasInUse < 1) return false;
    for (int i = 0; i < s.camerasInUse; ++i)
        if (!s.running[i] || s.person[i]) return false;
    return true;
}

TModbusMap modbusMap(const TStatusSnapshot& s) {
    TModbusMap m;
    const bool clear = statusClear(s);
    for (int i = 0; i < std::min(s.camerasInUse, kCameras); ++i) {
        m.bits[i] = m.registers[i] = s.person[i];
        // The second camera (i = 1) has person at 1, running at 5 and age at register 9.
        m.bits[kCameras + i] = m.registers[kCameras + i] = s.running[i];
        m.registers[2 * kCameras + i] = ageMs(s, i);
    }
    m.bits[2 * kCameras] = clear;
    m.registers[12] = s.heartbeat;
    m.registers[13] = std::uint16_t(std::max(s.camerasInUse, 0));
    m.registers[14] = clear;
    m.registers[15] = kModbusMapVersion;
    return m;
}

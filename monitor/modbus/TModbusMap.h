#pragma once
// What a PLC reads: the status block as Modbus bits and registers, 0-based PDU addresses.
//
// Bits (discrete inputs, function 02, mirrored as coils, 01):
//   0-3 person of cameras 1-4, 4-7 running of cameras 1-4, 8 clear.
// Registers (input registers, 04, mirrored as holding registers, 03):
//   0-3 person, 4-7 running, 8-11 age of each camera's current decision in ms (65535 when
//   saturated or not running), 12 heartbeat, 13 cameras in use, 14 clear, 15 map version.
// Cameras not in use read 0 throughout.

#include "hoststatus/TStatusWriter.h"

#include <array>
#include <cstdint>

constexpr int kModbusMapVersion = 1;
constexpr int kModbusBitCount = 9;
constexpr int kModbusRegisterCount = 16;
constexpr std::uint16_t kModbusAgeUnknown = 65535;

struct TModbusMap {
    std::array<std::uint8_t, kModbusBitCount> bits{};
    std::array<std::uint16_t, kModbusRegisterCount> registers{};
};

// "Clear" is the one bit a machine's run permission needs: at least one camera is in use,
// and every camera in use has a valid answer (running) that sees no person.
bool statusClear(const TStatusSnapshot& s);
TModbusMap modbusMap(const TStatusSnapshot& s);

#pragma once
// The request path of the Modbus server: the bytes of one connection cut into Modbus TCP
// frames, each checked and answered through libmodbus from one snapshot of the status block.
// Read-only: the four read functions are answered, every other function gets exception 01
// (illegal function), so nothing a client sends changes anything.

#include "hoststatus/TStatusWriter.h"
#include "modbus/TIpAddress.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

struct _modbus;
struct _modbus_mapping_t;

constexpr int kModbusTcpMaxFrame = 260; // MBAP header (7 bytes) and a PDU of at most 253

// One connection and the part of a frame it has sent so far.
struct TModbusLink {
    int fd = -1;
    TIpAddress peer{};
    std::chrono::steady_clock::time_point lastHeard{};
    std::array<std::uint8_t, 2 * kModbusTcpMaxFrame> buffer{};
    size_t used = 0;
};

class TModbusRequests {
public:
    using SnapshotSource = std::function<TStatusSnapshot()>;

    explicit TModbusRequests(SnapshotSource source);
    ~TModbusRequests();
    TModbusRequests(const TModbusRequests&) = delete;
    TModbusRequests& operator=(const TModbusRequests&) = delete;

    // False when libmodbus could not give its context or map (out of memory).
    bool ready() const { return mContext && mMapping; }

    // Reads once what the link's (non-blocking) socket holds and answers every whole request
    // in it. False when the connection must be closed: the peer closed it, reading or
    // answering failed, or a frame is no Modbus TCP request (short, oversized or malformed);
    // why then says which.
    bool serve(TModbusLink& link, std::string& why);

private:
    bool answer(int fd, const std::uint8_t* frame, size_t length, std::string& why);
    void fillMapping();

    SnapshotSource mSource;
    _modbus* mContext = nullptr;
    _modbus_mapping_t* mMapping = nullptr;
};

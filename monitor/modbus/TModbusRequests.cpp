#include "modbus/TModbusRequests.h"

#include "modbus/TModbusMap.h"

#include <modbus.h>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
constexpr size_t kLengthEnd = 6;  // transaction id, protocol id, length
constexpr size_t kHeader = 7;     // and the unit id
constexpr size_t kReadFrame = 12; // header, function, address, count

enum class TFrameState { partial, whole, malformed };

// The state of the frame at the start of data; length is its size once whole, why the fault.
TFrameState frameState(const std::uint8_t* data, size_t size, size_t& length, std::string& why) {
    if (size < kLengthEnd) return TFrameState::partial;
    const unsigned protocol = unsigned(data[2]) << 8 | data[3];
    const unsigned following = unsigned(data[4]) << 8 | data[5]; // unit id and PDU
    if (protocol != 0) {
        why = "a frame of protocol " + std::to_string(protocol) + ", not Modbus";
        return TFrameState::malformed;
    }
    if (following < 2 || following > kModbusTcpMaxFrame - kLengthEnd) {
        why = "a frame of " + std::to_string(following + kLengthEnd) + " bytes (8 to 260 are possible)";
        return TFrameState::malformed;
    }
    length = kLengthEnd + following;
    return size < length ? TFrameState::partial : TFrameState::whole;
}

bool isRead(std::uint8_t function) {
    return function >= MODBUS_FC_READ_COILS && function <= MODBUS_FC_READ_INPUT_REGISTERS;
}
} // namespace

TModbusRequests::TModbusRequests(SnapshotSource source) : mSource(std::move(source)) {
    mContext = modbus_new_tcp(nullptr, 0);
    mMapping = modbus_mapping_new_start_address(0, kModbusBitCount, 0, kModbusBitCount, 0,
                                                kModbusRegisterCount, 0, kModbusRegisterCount);
    // libmodbus waits this long before it answers a count out of range; the server's one
    // thread must not.
    if (mContext) modbus_set_response_timeout(mContext, 0, 1);
}

TModbusRequests::~TModbusRequests() {
    if (mMapping) modbus_mapping_free(mMapping);
    if (mContext) modbus_free(mContext);
}

bool TModbusRequests::serve(TModbusLink& link, std::string& why) {
    const ssize_t got = recv(link.fd, link.buffer.data() + link.used, link.buffer.size() - link.used, 0);
    if (got == 0) {
        why = link.used ? "closed by the client within a frame" : "closed by the client";
        return false;
    }
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
        why = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    link.lastHeard = std::chrono::steady_clock::now();
    link.used += size_t(got);
    size_t at = 0;
    size_t length = 0;
    for (;;) {
        const TFrameState state = frameState(link.buffer.data() + at, link.used - at, length, why);
        if (state == TFrameState::malformed) return false;
        if (state == TFrameState::partial) break;
        if (!answer(link.fd, link.buffer.data() + at, length, why)) return false;
        at += length;
    }
    // What is left is less than one frame, so the buffer always has room for the rest of it.
    std::memmove(link.buffer.data(), link.buffer.data() + at, link.used - at);
    link.used -= at;
    return true;
}

bool TModbusRequests::answer(int fd, const std::uint8_t* frame, size_t length, std::string& why) {
    const std::uint8_t function = frame[kHeader];
    if (function == 0 || function >= 0x80) {
        why = "function code " + std::to_string(function) + ", which no request has";
        return false;
    }
    if (isRead(function) && length != kReadFrame) {
        why = "a read request of " + std::to_string(length) + " bytes instead of 12";
        return false;
    }
    modbus_set_socket(mContext, fd);
    int sent = 0;
    if (isRead(function)) {
        fillMapping();
        sent = modbus_reply(mContext, frame, int(length), mMapping);
    } else {
        sent = modbus_reply_exception(mContext, frame, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
    }
    const int error = errno;
    modbus_set_socket(mContext, -1);
    if (sent >= 0) return true;
    why = std::string("cannot answer: ") + modbus_strerror(error);
    return false;
}

// One snapshot per request, copied into both tables of each kind.
void TModbusRequests::fillMapping() {
    const TModbusMap map = modbusMap(mSource());
    std::copy(map.bits.begin(), map.bits.end(), mMapping->tab_bits);
    std::copy(map.bits.begin(), map.bits.end(), mMapping->tab_input_bits);
    std::copy(map.registers.begin(), map.registers.end(), mMapping->tab_registers);
    std::copy(map.registers.begin(), map.registers.end(), mMapping->tab_input_registers);
}

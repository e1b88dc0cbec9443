// Bytes a client sends → the Modbus server's request path (frames cut from the stream,
// checked, answered through libmodbus from a snapshot), over a socket pair, in chunks whose
// size the input chooses. The answers must be exactly what the stream asked for, in order:
// every whole request with a known frame answered with its transaction and unit id; reads
// with the map's values or exception 02 (past the map) or 03 (a count no read may have);
// any other function with exception 01; the first frame that is no request closes the
// connection with nothing more answered.
//
// Input: byte 0 gives the chunk size (1-256); the rest is the stream.
#include "FuzzSupport.h"

#include "modbus/TModbusMap.h"
#include "modbus/TModbusRequests.h"

#include <modbus.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TStatusSnapshot sampleSnapshot() {
    TStatusSnapshot s;
    s.person = {true, false, true, false};
    s.running = {true, true, false, true};
    s.takenAt = TStatusSnapshot::Clock::now();
    for (int i = 0; i < 4; ++i)
        s.decidedAt[i] = s.takenAt - std::chrono::milliseconds(100 * (i + 1));
    s.camerasInUse = 3;
    s.heartbeat = 0xbeef;
    return s;
}

const TStatusSnapshot kSnapshot = sampleSnapshot();
const TModbusMap kMap = modbusMap(kSnapshot);

unsigned word(const uint8_t* p) {
    return unsigned(p[0]) << 8 | p[1];
}

// The answer a whole request must get; empty when the request closes the connection.
std::vector<uint8_t> expectedAnswer(const uint8_t* request, size_t length) {
    const uint8_t function = request[7];
    const bool read = function >= 1 && function <= 4;
    if (function == 0 || function >= 0x80 || (read && length != 12)) return {};
    std::vector<uint8_t> a(request, request + 7);
    const auto exception = [&](uint8_t code) {
        a.push_back(uint8_t(function | 0x80));
        a.push_back(code);
    };
    if (!read) {
        exception(MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
    } else {
        const bool bits = function <= 2;
        const unsigned address = word(request + 8);
        const unsigned count = word(request + 10);
        const unsigned size = bits ? kModbusBitCount : kModbusRegisterCount;
        if (count < 1 || count > (bits ? MODBUS_MAX_READ_BITS : MODBUS_MAX_READ_REGISTERS)) {
            exception(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
        } else if (address + count > size) {
            exception(MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
        } else {
            a.push_back(function);
            a.push_back(uint8_t(bits ? (count + 7) / 8 : 2 * count));
            for (unsigned i = 0; i < count; ++i) {
                if (bits && i % 8 == 0) a.push_back(0);
                if (bits)
                    a.back() |= uint8_t(kMap.bits[address + i] << (i % 8));
                else {
                    a.push_back(uint8_t(kMap.registers[address + i] >> 8));
                    a.push_back(uint8_t(kMap.registers[address + i]));
                }
            }
        }
    }
    const size_t following = a.size() - 6;
    a[4] = uint8_t(following >> 8);
    a[5] = uint8_t(following);
    return a;
}

// Every answer of the stream, in order, up to the first frame that closes the connection.
std::vector<uint8_t> expectedAnswers(const uint8_t* data, size_t size, bool& closes) {
    std::vector<uint8_t> all;
    closes = false;
    for (size_t at = 0; size - at >= 6;) {
        const unsigned following = word(data + at + 4);
        if (word(data + at + 2) != 0 || following < 2 || following > 254) {
            closes = true;
            break;
        }
        if (size - at < 6 + following) break;
        const std::vector<uint8_t> answer = expectedAnswer(data + at, 6 + following);
        if (answer.empty()) {
            closes = true;
            break;
        }
        all.insert(all.end(), answer.begin(), answer.end());
        at += 6 + following;
    }
    return all;
}

std::vector<uint8_t> readAll(int fd) {
    std::vector<uint8_t> got;
    uint8_t buffer[4096];
    for (ssize_t n; (n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT)) > 0;)
        got.insert(got.end(), buffer, buffer + n);
    return got;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zkvfuzz::prepareEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t chunk = size_t(data[0]) + 1;
    const uint8_t* stream = data + 1;
    const size_t streamSize = size - 1;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
    fcntl(pair[0], F_SETFL, O_NONBLOCK);
    TModbusRequests requests([] { return kSnapshot; });
    if (!requests.ready()) std::abort();
    TModbusLink link;
    link.fd = pair[0];
    bool open = true;
    std::vector<uint8_t> answers;
    for (size_t at = 0; at < streamSize && open; at += chunk) {
        const size_t n = std::min(chunk, streamSize - at);
        if (send(pair[1], stream + at, n, MSG_NOSIGNAL) != ssize_t(n)) std::abort();
        std::string why;
        open = requests.serve(link, why);
        if (!open && why.empty()) std::abort();
        const std::vector<uint8_t> got = readAll(pair[1]);
        answers.insert(answers.end(), got.begin(), got.end());
    }
    // Each chunk is read whole before the next is sent, so libmodbus finds nothing to drop
    // when it answers a count out of range.
    bool closes = false;
    const std::vector<uint8_t> expected = expectedAnswers(stream, streamSize, closes);
    if (answers != expected || open == closes) std::abort();
    close(pair[0]);
    close(pair[1]);
    return 0;
}

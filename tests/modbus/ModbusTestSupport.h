#pragma once
// What the Modbus tests share: a libmodbus client, a raw socket for frames no client would
// send, a free loopback port, and a check of what a client read against the status block's bytes.

#include <modbus.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>

namespace zkvmodbus {

constexpr int kBits = 9;
constexpr int kRegisters = 16;

// A loopback port nothing listens on once the probe closed it.
inline int freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A TCP connection to 127.0.0.1:port from the loopback address source.
inline int connectFrom(const char* source, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A libmodbus client connected to 127.0.0.1:port (from source when given).
class TClient {
public:
    explicit TClient(int port, const char* source = nullptr) {
        mContext = modbus_new_tcp("127.0.0.1", port);
        modbus_set_response_timeout(mContext, 3, 0);
        if (source) {
            const int fd = connectFrom(source, port);
            mConnected = fd >= 0 && modbus_set_socket(mContext, fd) == 0;
        } else {
            mConnected = modbus_connect(mContext) == 0;
        }
    }
    ~TClient() {
        modbus_close(mContext);
        modbus_free(mContext);
    }
    TClient(const TClient&) = delete;
    TClient& operator=(const TClient&) = delete;

    bool connected() const { return mConnected; }
    modbus_t* context() { return mContext; }
    // The libmodbus error of the last call that failed.
    int error() const { return mError; }

    bool readBits(int function, std::array<uint8_t, kBits>& bits) {
        const int n = function == MODBUS_FC_READ_COILS
                          ? modbus_read_bits(mContext, 0, kBits, bits.data())
                          : modbus_read_input_bits(mContext, 0, kBits, bits.data());
        return done(n == kBits);
    }
    bool readRegisters(int function, std::array<uint16_t, kRegisters>& registers) {
        const int n = function == MODBUS_FC_READ_HOLDING_REGISTERS
                          ? modbus_read_registers(mContext, 0, kRegisters, registers.data())
                          : modbus_read_input_registers(mContext, 0, kRegisters, registers.data());
        return done(n == kRegisters);
    }
    // One input register; true when it could be read.
    bool ping() {
        uint16_t value = 0;
        return done(modbus_read_input_registers(mContext, 15, 1, &value) == 1);
    }
    bool done(bool ok) {
        if (!ok) mError = errno;
        return ok;
    }

private:
    modbus_t* mContext = nullptr;
    bool mConnected = false;
    int mError = 0;
};

// True when the peer of fd closes the connection within timeoutMs (what it sent first is read
// and dropped).
inline bool closedByPeer(int fd, int timeoutMs = 3000) {
    QElapsedTimer t;
    t.start();
    char scratch[512];
    while (t.elapsed() < timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = recv(fd, scratch, sizeof(scratch), 0);
        if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    }
    return false;
}

// Reads one answer of up to 260 bytes from fd within timeoutMs; empty when none came.
inline QByteArray readAnswer(int fd, int timeoutMs = 3000) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return QByteArray();
    char answer[260];
    const ssize_t n = recv(fd, answer, sizeof(answer), 0);
    return n > 0 ? QByteArray(answer, int(n)) : QByteArray();
}

// A read request frame: transaction id, protocol 0, length 6, unit, function, address, count.
inline QByteArray readFrame(uint16_t transaction, uint8_t unit, uint8_t function, uint16_t address,
                            uint16_t count) {
    const char f[] = {char(transaction >> 8),
                      char(transaction),
                      0,
                      0,
                      0,
                      6,
                      char(unit),
                      char(function),
                      char(address >> 8),
                      char(address),
                      char(count >> 8),
                      char(count)};
    return QByteArray(f, sizeof(f));
}

} // namespace zkvmodbus

namespace zkvmodbus {

// The person and running bytes of the block's four cameras.
struct TBlockState {
    std::array<int, 4> person{};
    std::array<int, 4> running{};
    bool operator==(const TBlockState& o) const { return person == o.person && running == o.running; }
    bool operator!=(const TBlockState& o) const { return !(*this == o); }
};

// byteAt(offset) reads one byte of the block.
template <class ByteAt> TBlockState blockState(ByteAt byteAt) {
    TBlockState s;
    for (int i = 0; i < 4; ++i) {
        s.person[i] = byteAt(i);
        s.running[i] = byteAt(1024 + i);
    }
    return s;
}

// Clear: cameras in use, each running without a person.
inline bool clearOf(const TBlockState& b, int inUse) {
    bool clear = inUse > 0;
    for (int i = 0; i < inUse; ++i)
        clear = clear && b.running[i] == 1 && b.person[i] == 0;
    return clear;
}

// One read of every table, between two reads of the block.
struct TSample {
    TBlockState before, after;
    std::array<uint8_t, kBits> inputs{}, coils{};
    std::array<uint16_t, kRegisters> inputRegisters{}, holding{};
    bool read = false;
    // The block held still while the client read.
    bool steady() const { return read && before == after; }
};

template <class ByteAt> TSample takeSample(TClient& client, ByteAt byteAt) {
    TSample s;
    s.before = blockState(byteAt);
    s.read = client.readBits(MODBUS_FC_READ_DISCRETE_INPUTS, s.inputs) &&
             client.readBits(MODBUS_FC_READ_COILS, s.coils) &&
             client.readRegisters(MODBUS_FC_READ_INPUT_REGISTERS, s.inputRegisters) &&
             client.readRegisters(MODBUS_FC_READ_HOLDING_REGISTERS, s.holding);
    s.after = blockState(byteAt);
    return s;
}

// What is wrong with a steady sample of a monitor running inUse cameras; empty when nothing.
// The ages and the heartbeat move between the four reads, so they are compared loosely.
inline std::string sampleFault(const TSample& s, int inUse) {
    const TBlockState& b = s.before;
    const bool clear = clearOf(b, inUse);
    for (const auto* bits : {&s.inputs, &s.coils}) {
        for (int i = 0; i < 4; ++i) {
            const bool used = i < inUse;
            if ((*bits)[i] != (used ? b.person[i] : 0)) return "person bit " + std::to_string(i);
            if ((*bits)[4 + i] != (used ? b.running[i] : 0)) return "running bit " + std::to_string(i);
        }
        if ((*bits)[8] != clear) return "clear bit";
    }
    for (const auto* regs : {&s.inputRegisters, &s.holding}) {
        for (int i = 0; i < 4; ++i) {
            const bool used = i < inUse;
            if ((*regs)[i] != (used ? b.person[i] : 0)) return "person register " + std::to_string(i);
            if ((*regs)[4 + i] != (used ? b.running[i] : 0)) return "running register " + std::to_string(i);
            const int age = (*regs)[8 + i];
            if (!used && age != 0) return "age of a camera not in use " + std::to_string(age);
            if (used && !b.running[i] && age != 65535)
                return "age of a camera not running " + std::to_string(age);
            // A running camera decides several times a second; its watchdog drops running after 2 s.
            if (used && b.running[i] && age > 5000) return "age of a running camera " + std::to_string(age);
        }
        if ((*regs)[13] != inUse) return "cameras in use";
        if ((*regs)[14] != clear) return "clear register";
        if ((*regs)[15] != 1) return "map version";
    }
    if (uint16_t(s.holding[12] - s.inputRegisters[12]) > 1000) return "heartbeat went back";
    return std::string();
}

} // namespace zkvmodbus

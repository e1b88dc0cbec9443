#pragma once
// Stopwatch for timing code; compiled into both the monitor and ZKQIpc.

#include <chrono>
#include <string>

namespace TimeOperator {

class __attribute__((visibility("default"))) calcTime {
public:
    calcTime();
    calcTime(const calcTime& other) = default;
    calcTime& operator=(const calcTime& other);
    calcTime& operator=(calcTime&& other) noexcept;

    double elapsed() const; // milliseconds since the start instant
    void reset();
    void out(std::string text);         // report on standard output, then restart
    void outDebugMsg(std::string text); // report on the debug channel, then restart

private:
    std::chrono::steady_clock::time_point mStart;
};

} // namespace TimeOperator

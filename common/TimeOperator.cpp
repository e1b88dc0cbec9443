/*
 * Measures elapsed time on the steady clock, so changes to the system time do not disturb a
 * reading. Both report methods take the reading before any output and restart last, so the time
 * spent printing falls into neither interval.
 */
#include "TimeOperator.h"

#include <zkvFunctions.h>

#include <cstdio>
#include <iostream>

namespace TimeOperator {

calcTime::calcTime() : mStart(std::chrono::steady_clock::now()) {}

calcTime& calcTime::operator=(const calcTime& other) {
    mStart = other.mStart;
    return *this;
}

calcTime& calcTime::operator=(calcTime&& other) noexcept {
    mStart = other.mStart;
    return *this;
}

double calcTime::elapsed() const {
    // The count goes through seconds to milliseconds: 2,500,000 ns becomes 0.0025 s, then 2.5.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - mStart);
    return double(ns.count()) / 1000000000.0 * 1000.0;
}

void calcTime::reset() { mStart = std::chrono::steady_clock::now(); }

void calcTime::out(std::string text) {
    const double ms = elapsed();
    // The label's spelling and the stray unit lines are what existing log readers expect.
    std::cout << text << "\nelasped time:" << ms << "s\n"
              << "ms" << std::endl;
    reset();
}

void calcTime::outDebugMsg(std::string text) {
    const double ms = elapsed();
    char buf[64];
    std::snprintf(buf, sizeof(buf), "cost: %.3f ms", ms);
    zkv::outPutDebugString(text, std::string(buf));
    reset();
}

} // namespace TimeOperator

#pragma once
// Every write of the status block goes through here, under one small lock, so that a reader
// inside this process (the Modbus server) can copy what the block says at one instant: never
// newer, and never more valid, than the block itself. Nothing slow happens under the lock.

#include "hoststatus/TArrivalWindow.h"

#include <zkv_status.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

// The block as a reader in this process sees it at one instant.
struct TStatusSnapshot {
    using Clock = std::chrono::steady_clock;
    std::array<bool, ZKV_STATUS_CAMERA_COUNT> person{};
    std::array<bool, ZKV_STATUS_CAMERA_COUNT> running{};
    // When each camera's current answer (its person byte and time text) was written; the
    // clock's epoch when it never was.
    std::array<Clock::time_point, ZKV_STATUS_CAMERA_COUNT> decidedAt{};
    // Frame arrival to block write over the last minute, as the timing record says it.
    std::array<TArrivalStats, ZKV_STATUS_CAMERA_COUNT> arrival{};
    Clock::time_point takenAt{};
    int camerasInUse = 0;
    // +1 on every write of any camera's bytes, wrapping at 65536.
    std::uint16_t heartbeat = 0;
};

class TStatusWriter {
public:
    using Clock = TStatusSnapshot::Clock;

    // A null block is written nothing and counts nothing. An index outside 0-3 is ignored.
    // The host relies on the order: the person flag rises before the time and falls after it.
    // arrivalNs is when the decided frame reached the plug-in (CLOCK_MONOTONIC; 0: unknown).
    // The camera's timing record follows the time text.
    void writeState(unsigned char* block, int index, bool found, const std::string& timeText,
                    long long arrivalNs = 0);
    // Running 0 clears the person flag after it; running 1 is not written once the end began.
    void writeRunning(unsigned char* block, int index, bool running);
    // The four running flags to 0, as a start finds them.
    void clearRunning(unsigned char* block);
    // How many cameras (the first count) the monitor runs; the others read as not in use.
    void setCamerasInUse(int count);

    TStatusSnapshot snapshot(const unsigned char* block) const;

private:
    mutable std::mutex mMutex;
    std::uint16_t mHeartbeat = 0;
    std::array<Clock::time_point, ZKV_STATUS_CAMERA_COUNT> mDecidedAt{};
    std::array<TArrivalWindow, ZKV_STATUS_CAMERA_COUNT> mArrivalWindows;
    std::array<TArrivalStats, ZKV_STATUS_CAMERA_COUNT> mArrival{};
    int mCamerasInUse = 0;
};

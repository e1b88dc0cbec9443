/*
 * Writes each camera's answer, timing record and running flag into the block, and keeps beside
 * them what the block does not hold: decision times, heartbeat and cameras in use. One mutex
 * covers both, so snapshot() never copies a half-finished write made here. Each decision also
 * feeds that camera's arrival window, whose result goes to the block and to later snapshots alike.
 */
#include "hoststatus/TStatusWriter.h"

#include "TRunningFlags.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {
bool validIndex(int index) {
    return index >= 0 && index < ZKV_STATUS_CAMERA_COUNT;
}

unsigned char* timeSlot(unsigned char* block, int index) {
    return block + ZKV_STATUS_TIME_OFFSET + ZKV_STATUS_TIME_SLOT * index;
}

void copyTimeText(unsigned char* block, int index, const std::string& text) {
    // The cut leaves the terminator at byte 223 of the slot at the latest, just before the timing
    // record at 224.
    const size_t n = std::min<size_t>(text.size(), ZKV_STATUS_TIME_TEXT_MAX);
    unsigned char* slot = timeSlot(block, index);
    std::memcpy(slot, text.data(), n);
    slot[n] = 0;
}

void writeTiming(unsigned char* block, int index, std::int64_t writtenNs, const TArrivalStats& stats) {
    static_assert(ZKV_STATUS_TIME_TEXT_MAX < ZKV_STATUS_TIMING_OFFSET &&
                      ZKV_STATUS_TIMING_OFFSET + ZKV_STATUS_TIMING_SIZE <= ZKV_STATUS_TIME_SLOT,
                  "the record fits behind the longest text");
    // Copied bytewise because the numbers may be unaligned: camera index 1 has its record at 4 +
    // 255 + 224 = 483, and its time at 487.
    unsigned char* record = timeSlot(block, index) + ZKV_STATUS_TIMING_OFFSET;
    std::memcpy(record, ZKV_STATUS_TIMING_MARKER, 3);
    record[3] = ZKV_STATUS_TIMING_VERSION;
    std::memcpy(record + 4, &writtenNs, sizeof(writtenNs));
    std::memcpy(record + 12, &stats.p95Us, sizeof(stats.p95Us));
    std::memcpy(record + 16, &stats.samples, sizeof(stats.samples));
}

// Reads CLOCK_MONOTONIC directly, since arrivalNs and the readers' age calculation use that clock
// and steady_clock does not promise the same epoch.
std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}
} // namespace

void TStatusWriter::writeState(unsigned char* block, int index, bool found, const std::string& timeText,
                               long long arrivalNs) {
    if (!block || !validIndex(index)) return;
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(mMutex);
    // Taken under the lock, so that each camera's samples enter its window in time order, as its
    // expiry needs.
    const std::int64_t writtenNs = monotonicNs();
    if (found) {
        block[ZKV_STATUS_PERSON_OFFSET + index] = 1;
        copyTimeText(block, index, timeText);
    } else {
        copyTimeText(block, index, timeText);
        block[ZKV_STATUS_PERSON_OFFSET + index] = 0;
    }
    // After the answer, so that a p95 being worked out never holds the person byte back.
    TArrivalWindow& window = mArrivalWindows[index];
    // Recorded before stats() is asked, so a first sample shows in the record at once.
    window.record(writtenNs, arrivalNs);
    mArrival[index] = window.stats(writtenNs);
    writeTiming(block, index, writtenNs, mArrival[index]);
    mDecidedAt[index] = now;
    ++mHeartbeat;
}

void TStatusWriter::writeRunning(unsigned char* block, int index, bool running) {
    if (!block || !validIndex(index)) return;
    std::lock_guard<std::mutex> lock(mMutex);
    if (running) {
        runningflags::raise(block + ZKV_STATUS_RUNNING_OFFSET + index);
    } else {
        // Running falls first, because a cleared person flag beside a raised running flag would
        // read as a decision that nobody is there.
        block[ZKV_STATUS_RUNNING_OFFSET + index] = 0;
        block[ZKV_STATUS_PERSON_OFFSET + index] = 0;
    }
    ++mHeartbeat;
}

void TStatusWriter::clearRunning(unsigned char* block) {
    if (!block) return;
    std::lock_guard<std::mutex> lock(mMutex);
    std::memset(block + ZKV_STATUS_RUNNING_OFFSET, 0, ZKV_STATUS_CAMERA_COUNT);
}

void TStatusWriter::setCamerasInUse(int count) {
    std::lock_guard<std::mutex> lock(mMutex);
    mCamerasInUse = std::clamp(count, 0, ZKV_STATUS_CAMERA_COUNT);
}

TStatusSnapshot TStatusWriter::snapshot(const unsigned char* block) const {
    TStatusSnapshot s;
    std::lock_guard<std::mutex> lock(mMutex);
    // Taken under the lock, after any write it copies, so no decidedAt lies later than takenAt and
    // an age is never negative.
    s.takenAt = Clock::now();
    s.camerasInUse = mCamerasInUse;
    s.heartbeat = mHeartbeat;
    s.decidedAt = mDecidedAt;
    s.arrival = mArrival;
    // Without a block the flags stay false, while the values kept in this object are still
    // returned.
    if (!block) return s;
    for (int i = 0; i < ZKV_STATUS_CAMERA_COUNT; ++i) {
        s.person[i] = block[ZKV_STATUS_PERSON_OFFSET + i] != 0;
        s.running[i] = block[ZKV_STATUS_RUNNING_OFFSET + i] != 0;
    }
    return s;
}

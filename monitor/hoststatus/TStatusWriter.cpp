#include "hoststatus/TStatusWriter.h"

#include "TRunningFlags.h"

#include <algorithm>
#include <cstring>

namespace {
bool validIndex(int index) {
    return index >= 0 && index < ZKV_STATUS_CAMERA_COUNT;
}

void copyTimeText(unsigned char* block, int index, const std::string& text) {
    const size_t n = std::min<size_t>(text.size(), ZKV_STATUS_TIME_SLOT - 1);
    unsigned char* slot = block + ZKV_STATUS_TIME_OFFSET + ZKV_STATUS_TIME_SLOT * index;
    std::memcpy(slot, text.data(), n);
    slot[n] = 0;
}
} // namespace

void TStatusWriter::writeState(unsigned char* block, int index, bool found, const std::string& timeText) {
    if (!block || !validIndex(index)) return;
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(mMutex);
    if (found) {
        block[ZKV_STATUS_PERSON_OFFSET + index] = 1;
        copyTimeText(block, index, timeText);
    } else {
        copyTimeText(block, index, timeText);
        block[ZKV_STATUS_PERSON_OFFSET + index] = 0;
    }
    mDecidedAt[index] = now;
    ++mHeartbeat;
}

void TStatusWriter::writeRunning(unsigned char* block, int index, bool running) {
    if (!block || !validIndex(index)) return;
    std::lock_guard<std::mutex> lock(mMutex);
    if (running) {
        runningflags::raise(block + ZKV_STATUS_RUNNING_OFFSET + index);
    } else {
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
    s.takenAt = Clock::now();
    s.camerasInUse = mCamerasInUse;
    s.heartbeat = mHeartbeat;
    s.decidedAt = mDecidedAt;
    if (!block) return s;
    for (int i = 0; i < ZKV_STATUS_CAMERA_COUNT; ++i) {
        s.person[i] = block[ZKV_STATUS_PERSON_OFFSET + i] != 0;
        s.running[i] = block[ZKV_STATUS_RUNNING_OFFSET + i] != 0;
    }
    return s;
}

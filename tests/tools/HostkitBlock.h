#pragma once
// A status block the test writes itself, under a private name, so no monitor is involved
// and a monitor running on the machine is never disturbed.

#include <QByteArray>
#include <QTest>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hostkit {

// The fixed layout, written out here on purpose rather than taken from the header.
constexpr int kBlockSize = 1028;
constexpr int kSlotSize = 255;
constexpr int kSlotOffset[4] = {4, 259, 514, 769};
constexpr int kRunningOffset[4] = {1024, 1025, 1026, 1027};
// The timing record within a slot: marker and version, int64 ns written, uint32 p95 in us,
// uint32 samples, in the machine's byte order.
constexpr int kTimingOffset = 224;
constexpr std::uint32_t kNoSamples = 0xffffffffu;
const QByteArray kTimingMarker("ZKT\x01", 4);

inline std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Test data of the ways another local user may have left a block: columns mode and owner
// (-1: this user).
inline void addForeignBlockRows() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("owner");
    QTest::newRow("writable by all") << 0666 << -1;
    QTest::newRow("writable by the group") << 0620 << -1;
    QTest::newRow("another user's") << 0600 << 65534;
}

inline QByteArray privateName(const char* tag) {
    static int serial = 0;
    return "/zkvtest-hostkit-" + QByteArray::number(getpid()) + "-" + tag + "-" +
           QByteArray::number(++serial);
}

class TestBlock {
public:
    TestBlock(const QByteArray& name, size_t size) : mName(name), mSize(size) {
        const int fd = shm_open(name.constData(), O_CREAT | O_EXCL | O_RDWR, 0600);
        if (fd < 0) return;
        mCreated = true;
        if (ftruncate(fd, off_t(size)) == 0 && size > 0) {
            void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (view != MAP_FAILED) mBytes = static_cast<unsigned char*>(view);
        }
        close(fd);
    }
    ~TestBlock() {
        if (mBytes) munmap(mBytes, mSize);
        if (mCreated) shm_unlink(mName.constData());
    }
    TestBlock(const TestBlock&) = delete;
    TestBlock& operator=(const TestBlock&) = delete;

    bool ok() const { return mCreated && (mSize == 0 || mBytes); }
    // Hands the block over as another local user might have left it; owner -1 keeps it.
    bool setModeAndOwner(mode_t mode, int owner) {
        const int fd = shm_open(mName.constData(), O_RDWR, 0);
        const bool done =
            fd >= 0 && fchmod(fd, mode) == 0 && (owner < 0 || fchown(fd, uid_t(owner), gid_t(-1)) == 0);
        if (fd >= 0) close(fd);
        return done;
    }
    const QByteArray& name() const { return mName; }
    unsigned char* bytes() { return mBytes; }

    // slot holds at most 255 bytes; a shorter one gets a terminator, a full one none.
    void setCamera(int camera, int running, int person, const QByteArray& slot) {
        mBytes[camera] = static_cast<unsigned char>(person);
        mBytes[kRunningOffset[camera]] = static_cast<unsigned char>(running);
        setTimeSlot(camera, slot);
    }
    void setTimeSlot(int camera, const QByteArray& slot) {
        unsigned char* dst = mBytes + kSlotOffset[camera];
        std::memcpy(dst, slot.constData(), size_t(slot.size()));
        if (slot.size() < kSlotSize) dst[slot.size()] = 0;
    }

    void setTiming(int camera, const QByteArray& marker, std::int64_t writtenNs, std::uint32_t p95Us,
                   std::uint32_t samples) {
        unsigned char* record = mBytes + kSlotOffset[camera] + kTimingOffset;
        std::memcpy(record, marker.constData(), 4);
        std::memcpy(record + 4, &writtenNs, 8);
        std::memcpy(record + 12, &p95Us, 4);
        std::memcpy(record + 16, &samples, 4);
    }

private:
    QByteArray mName;
    size_t mSize;
    bool mCreated = false;
    unsigned char* mBytes = nullptr;
};

} // namespace hostkit

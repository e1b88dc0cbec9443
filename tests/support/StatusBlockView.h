#pragma once
// Read-only view of the program's named status block, for tests that run the program.

#include <QByteArray>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zkvtest {

class StatusBlockView {
public:
    static constexpr const char* kName = "/ZKVMonitorShareMemory";
    static constexpr int kSize = 1028;

    // Removes the block so that the next program run starts from a zeroed one.
    static void removeBlock() { shm_unlink(kName); }

    bool open() {
        if (mData) return true;
        int fd = shm_open(kName, O_RDONLY, 0);
        if (fd < 0) return false;
        struct stat st;
        if (fstat(fd, &st) != 0 || st.st_size < kSize) {
            close(fd);
            return false;
        }
        void* p = mmap(nullptr, kSize, PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        if (p == MAP_FAILED) return false;
        mData = static_cast<const volatile unsigned char*>(p);
        return true;
    }
    ~StatusBlockView() {
        if (mData) munmap(const_cast<unsigned char*>(mData), kSize);
    }

    int person(int camera) const { return mData ? mData[camera] : -1; }
    int running(int camera) const { return mData ? mData[1024 + camera] : -1; }
    QByteArray timeText(int camera) const {
        QByteArray out;
        if (!mData) return out;
        for (int i = 0; i < 255; ++i) {
            const char c = char(mData[4 + 255 * camera + i]);
            if (!c) break;
            out += c;
        }
        return out;
    }

private:
    const volatile unsigned char* mData = nullptr;
};

} // namespace zkvtest

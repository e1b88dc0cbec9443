#pragma once
// Read-only view of the program's named status block, for tests that run the program.
// The block's name is the one LocalOnly.cpp gives every test program.

#include <QByteArray>
#include <QtGlobal>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zkvtest {

class StatusBlockView {
public:
    static constexpr const char* kNameVariable = "ZKV_STATUS_NAME";
    static constexpr int kSize = 1028;

    // "/" and the name the monitor, the C reader and zkv-status take from the environment.
    static QByteArray name() { return "/" + qgetenv(kNameVariable); }
    // Removes the block so that the next program run starts from a zeroed one.
    static void removeBlock() { shm_unlink(name().constData()); }

    bool open() {
        if (mData) return true;
        int fd = shm_open(name().constData(), O_RDONLY, 0);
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

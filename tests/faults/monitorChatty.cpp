// Test hook: the ZKVMonitor program with a thread that logs a burst of long debug lines at
// start, more than a pipe holds (64 KiB), as a debug-heavy run would over time.
#include "TMonitorMain.h"

#include <zkvFunctions.h>

#include <string>
#include <thread>

namespace {
constexpr int kBurstLines = 2000;
constexpr size_t kLineChars = 200;

void logBurst() {
    const std::string filler(kLineChars, '.');
    for (int i = 0; i < kBurstLines; ++i)
        zkv::outPutDebugString("burst line " + std::to_string(i) + " ", filler);
}
} // namespace

int main(int argc, char* argv[]) {
    return runMonitor(argc, argv, [] { std::thread(logBurst).detach(); });
}

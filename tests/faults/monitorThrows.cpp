// Test hook: the ZKVMonitor program with a thread that throws an exception nobody catches
// a second after the first camera's detection runs.
#include "TMonitorMain.h"
#include "vision/TVisionSystem.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {
void throwOnceRunning() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        const volatile unsigned char* block = visionSystem.mShareMem;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!block || block[kShareMemRunningOffset] != 1) continue;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        throw std::runtime_error("test hook throws");
    }
}
} // namespace

int main(int argc, char* argv[]) {
    return runMonitor(argc, argv, [] { std::thread(throwOnceRunning).detach(); });
}

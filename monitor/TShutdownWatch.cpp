#include "TShutdownWatch.h"

#include "TRunningFlags.h"

#include <zkvFunctions.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace shutdownwatch {
namespace {
constexpr int kLastLinesFlushMs = 1000;
int armPipe[2] = {-1, -1};
std::mutex mutex;
std::condition_variable finished;
bool done = false;
// A plain buffer: step() may still be called while static objects are destroyed.
char current[160] = "the event loop";
std::thread watcher;

void watch() {
    char byte = 0;
    // Blocks until armed; a closed pipe (start failed half-way) ends the watch.
    if (read(armPipe[0], &byte, 1) != 1) return;
    std::unique_lock<std::mutex> lock(mutex);
    if (finished.wait_for(lock, std::chrono::milliseconds(kLimitMs), [] { return done; })) return;
    const std::string what = current;
    lock.unlock();
    zkv::APPshowMessage("the program did not end within " + std::to_string(kLimitMs / 1000) +
                            " s: still waiting for " + what + "; ending it now",
                        zkv::LK_FAILURE);
    runningflags::stop();
    zkv::flushLog(kLastLinesFlushMs);
    // Once more just before the end: a raise preempted past the stop's bound is undone too.
    runningflags::clear();
    std::_Exit(EXIT_FAILURE);
}
} // namespace

void start() {
    if (watcher.joinable() || pipe(armPipe) != 0) return;
    watcher = std::thread(watch);
}

void arm() {
    if (armPipe[1] < 0) return;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(armPipe[1], &byte, 1);
}

void step(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex);
    std::snprintf(current, sizeof(current), "%s", what.c_str());
}

void finish() {
    arm(); // wakes a watch that was never armed
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    finished.notify_all();
    if (watcher.joinable()) watcher.join();
}

} // namespace shutdownwatch

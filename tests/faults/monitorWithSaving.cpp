// Test and benchmark hook: the ZKVMonitor program with picture saving switched on for every
// camera before start-up. The switch is not stored in the settings file (a user sets it in
// the parameter dialog), so a headless run has no other way to reach the saving threads.
//
// With ZKVTEST_ECHO_MESSAGES set, every message also goes to standard error at once, marked
// "message: ", in the order its thread gave it. Notices ("writing works again") never reach
// standard error otherwise, and the log file may be on the volume a test has filled, so this
// is how a test sees where a spell of failures ends as well as where it starts.
#include "TMonitorMain.h"
#include "config/TMonitorConfig.h"

#include <zkvFunctions.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
void echoMessages() {
    zkv::addLogSink([](int kind, const std::string& text) {
        if (kind == zkv::LK_DEBUG) return;
        const std::string line = "message: " + text + "\n";
        // One write, so lines of different threads never mix.
        [[maybe_unused]] ssize_t n = write(STDERR_FILENO, line.data(), line.size());
    });
}
} // namespace

int main(int argc, char* argv[]) {
    if (std::getenv("ZKVTEST_ECHO_MESSAGES")) echoMessages();
    return runMonitor(argc, argv, [] {
        for (TCameraPara& para : monitorConfig.cameraPara)
            para.needSaveImg = true;
    });
}

// Test hook of faults_atomic_settings: saves the settings to the path in argv[1] over and
// over, alternating two value sets, until it is killed (or a minute has passed, so that it
// never outlives a test that died). Prints "ready" after the first save.
#include "SettingsSets.h"

#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SETTINGS_FILE\n", argv[0]);
        return 2;
    }
    monitorConfig.configPath = argv[1];
    QElapsedTimer running;
    running.start();
    for (unsigned n = 0; running.elapsed() < 60000; ++n) {
        zkvfaults::applySettingsSet(monitorConfig, int(n % 2));
        monitorConfig.save();
        if (n == 0) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
    return 1;
}

// Test and benchmark hook: the ZKVMonitor program with picture saving switched on for every
// camera before start-up. The switch is not stored in the settings file (a user sets it in
// the parameter dialog), so a headless run has no other way to reach the saving threads.
#include "TMonitorMain.h"
#include "config/TMonitorConfig.h"

int main(int argc, char* argv[]) {
    return runMonitor(argc, argv, [] {
        for (TCameraPara& para : monitorConfig.cameraPara) para.needSaveImg = true;
    });
}

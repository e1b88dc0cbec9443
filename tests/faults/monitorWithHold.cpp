// Test and benchmark hook: the ZKVMonitor program with every camera's person hold set to
// ZKV_TEST_PERSON_HOLD_MS before start-up, so that a headless run can compare holds.
#include "TMonitorMain.h"
#include "config/TMonitorConfig.h"

#include <QByteArray>
#include <QtGlobal>

int main(int argc, char* argv[]) {
    return runMonitor(argc, argv, [] {
        bool ok = false;
        const int holdMs = qEnvironmentVariableIntValue("ZKV_TEST_PERSON_HOLD_MS", &ok);
        if (!ok) return;
        for (TCameraPara& para : monitorConfig.cameraPara)
            para.personHoldMs = holdMs;
    });
}

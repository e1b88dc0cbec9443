#pragma once
// What the tests that drive the camera control thread and the detection threads in-process
// share: the gate plug-in, a private data folder, and a status block of the test's own.

#include "ConfigFixture.h"
#include "TDataPaths.h"
#include "GatePlugin.h"
#include "vision/TDetecteManager.h"
#include "vision/TVisionSystem.h"

#include <cstring>

// True when the control thread finished its command within ms.
inline bool waitIdle(int ms = 20000) {
    return visionSystem.wait(ms) && visionSystem.mCommand == VC_IDLE;
}

class TGateRun {
public:
    // Once per test program, with its application object alive.
    TGateRun() {
        dataRootDir = mFolders.path("root").toStdString();
        rebuildDataPaths();
        createDataFolderTree();
    }
    bool ok() const { return gate.ok(); }

    // Before each test: gate open, fresh settings of simulated cameras, a zeroed block.
    void begin() {
        gate.reset();
        monitorConfig = TMonitorConfig();
        monitorConfig.cameraType = CT_SIM;
        std::memset(block, 0, sizeof(block));
        visionSystem.mShareMem = block;
    }
    // After each test: every held call let go, every thread and camera stopped.
    bool end() {
        gate.reset();
        const bool idle = waitIdle();
        detecteManager.stopAll();
        for (int i = 0; i < MAX_CAMERA_CNT; ++i)
            cameraPlugin.closePlay(i);
        return idle;
    }

    GatePlugin gate;
    unsigned char block[kShareMemSize] = {};

private:
    zkvtest::ConfigFixture mFolders;
};

/*
 * Announces the data root, then prepares the folders and settings beneath it and settles which
 * camera type is in force.
 */
#include "TDataPaths.h"
#include "ZKVMonitor.h"
#include "config/TMonitorConfig.h"
#include "vision/TVisionSystem.h"

#include <zkvFunctions.h>
#include <zkvOs.h>

#include <cstdio>

// The root was chosen, checked and locked before the window was made.
void ZKVMonitor::selectDataRoot() {
    zkv::APPshowMessage(dataRootDir, zkv::LK_NOTICE);
}

void ZKVMonitor::createDataFolders() {
    createDataFolderTree();

    monitorConfig.load(monitorDir + "/config.xml");
    // The folder mode is applied after this line because it depends on the setting just loaded.
    zkvos::setDataReadableByOthers(monitorConfig.dataReadableByOthers);
    applyDataFolderMode();

    // An opening process's camera type overrides the loaded one.
    if (visionSystem.mOpenedByProcess) {
        monitorConfig.cameraType = visionSystem.mCameraType;
        char text[128];
        std::snprintf(text, sizeof(text), "被外部进程打开,相机类型:%d", visionSystem.mCameraType);
        zkv::APPshowMessage(text, zkv::LK_NOTICE);
    } else {
        visionSystem.mCameraType = monitorConfig.cameraType;
    }
}

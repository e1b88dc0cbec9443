#include "TDataPaths.h"
#include "ZKVMonitor.h"
#include "config/TMonitorConfig.h"
#include "vision/TVisionSystem.h"

#include <zkvFunctions.h>

#include <cstdio>

void ZKVMonitor::selectDataRoot() {
    chooseDataRoot();
    zkv::APPshowMessage(dataRootDir, zkv::LK_NOTICE);
}

void ZKVMonitor::createDataFolders() {
    createDataFolderTree();

    monitorConfig.load(monitorDir + "/config.xml");

    if (visionSystem.mOpenedByProcess) {
        monitorConfig.cameraType = visionSystem.mCameraType;
        char text[128];
        std::snprintf(text, sizeof(text), "被外部进程打开,相机类型:%d", visionSystem.mCameraType);
        zkv::APPshowMessage(text, zkv::LK_NOTICE);
    } else {
        visionSystem.mCameraType = monitorConfig.cameraType;
    }
}

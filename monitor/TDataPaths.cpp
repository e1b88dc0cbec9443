#include "TDataPaths.h"

#include "config/TMonitorConfig.h"

#include <zkvOs.h>

#include <zkvFunctions.h>

std::string defaultDataRootDir() {
    return zkvos::dataVolumePath() + "/qmdata";
}

std::string defaultLegacyConfigPath() {
    return defaultDataRootDir() + "/VantorMonitor/Monitor.Config";
}

void rebuildDataPaths() {
    zkvDir = dataRootDir + "/ZKV";
    monitorDir = zkvDir + "/ZKVMonitor";
    saveImgDir = monitorDir + "/SaveImg";
}

namespace {

std::string userDataRoot() {
    const std::string appData = zkvos::roamingAppDataDir();
    // Without a per-user folder the working folder is the only place left.
    return (appData.empty() ? std::string(".") : appData) + "/Quillmore/0.0";
}

bool volumePresent() {
    double bytes = 0;
    return zkvos::volumeTotalBytes(zkvos::dataVolumePath(), bytes) && bytes > 0;
}

// Creates what is missing, then checks what is there: another user may have made any of
// these folders first, and whoever may write them could plant links or pictures in them.
bool rootIsPrivate(std::string& reason) {
    zkvos::createFolderPath(monitorDir);
    for (const std::string& dir : {dataRootDir, zkvDir, monitorDir})
        if (!zkvos::privateFolder(dir, reason)) return false;
    return true;
}

std::string gLastRefusal;

// Said once per reason, though the root is chosen at every start of the window.
void reportRefusal(const std::string& reason) {
    if (reason == gLastRefusal) return;
    gLastRefusal = reason;
    zkv::APPshowMessage("the data folder on the volume is not used: " + reason + "; using " + dataRootDir +
                            " instead",
                        zkv::LK_FAILURE);
}

} // namespace

bool chooseDataRoot(std::string& reason) {
    if (volumePresent()) {
        dataRootDir = defaultDataRootDir();
        rebuildDataPaths();
        std::string refusal;
        if (rootIsPrivate(refusal)) return true;
        dataRootDir = userDataRoot();
        rebuildDataPaths();
        reportRefusal(refusal);
    } else {
        dataRootDir = userDataRoot();
        rebuildDataPaths();
    }
    if (rootIsPrivate(reason)) return true;
    reason = "no data folder of its own: " + reason;
    return false;
}

void chooseDataRoot() {
    std::string reason;
    if (!chooseDataRoot(reason)) zkv::APPshowMessage(reason, zkv::LK_FAILURE);
}

void createDataFolderTree() {
    zkvos::createFolderPath(monitorDir);
    zkvos::createDirectory(saveImgDir);
    for (int n = 1; n <= MAX_CAMERA_CNT; ++n)
        zkvos::createDirectory(cameraFolder(n));
}

void applyDataFolderMode() {
    for (const std::string& dir : {dataRootDir, zkvDir, monitorDir, saveImgDir, monitorDir + "/picture"})
        zkvos::fitFolderMode(dir);
    for (int n = 1; n <= MAX_CAMERA_CNT; ++n)
        zkvos::fitFolderMode(cameraFolder(n));
}

std::string cameraFolder(int n) {
    return monitorDir + "/camera" + std::to_string(n);
}

bool lockDataRoot(std::string& reason) {
    return chooseDataRoot(reason) && zkvos::lockInstanceFile(monitorDir + "/ZKVMonitor.lock", reason);
}

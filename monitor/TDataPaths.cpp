#include "TDataPaths.h"

#include "config/TMonitorConfig.h"

#include <zkvOs.h>

#include <ZKQBase.h>

#include <QDir>

std::string defaultDataRootDir() { return zkvos::dataVolumePath() + "/qmdata"; }

std::string defaultLegacyConfigPath() { return defaultDataRootDir() + "/VantorMonitor/Monitor.Config"; }

void rebuildDataPaths() {
    zkvDir = dataRootDir + "/ZKV";
    monitorDir = zkvDir + "/ZKVMonitor";
    saveImgDir = monitorDir + "/SaveImg";
}

void chooseDataRoot() {
    double bytes = 0;
    const bool present = zkvos::volumeTotalBytes(zkvos::dataVolumePath(), bytes);
    if (!present || bytes / 1024.0 / 1024.0 / 1024.0 <= 0) {
        const std::string appData = zkvos::roamingAppDataDir();
        // Without a per-user folder the working folder is the only place left.
        dataRootDir = (appData.empty() ? std::string(".") : appData) + "/Quillmore/0.0";
    }
    rebuildDataPaths();
}

void createDataFolderTree() {
    // The root's parents may be missing on a fresh account; without them nothing below
    // could be created and no setting could ever be saved.
    QDir().mkpath(zkq::str2qstr(dataRootDir));
    for (const std::string& dir : {zkvDir, monitorDir, saveImgDir}) zkvos::createDirectory(dir);
    for (int n = 1; n <= MAX_CAMERA_CNT; ++n) zkvos::createDirectory(monitorDir + "/camera" + std::to_string(n));
}

bool lockDataRoot(std::string& reason) {
    chooseDataRoot();
    QDir().mkpath(zkq::str2qstr(monitorDir));
    return zkvos::lockInstanceFile(monitorDir + "/ZKVMonitor.lock", reason);
}

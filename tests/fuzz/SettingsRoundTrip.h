#pragma once
// What a load put into the model must come back unchanged after a save and a fresh load:
// otherwise a setting the user saved would be lost on the next start.

#include "FuzzSupport.h"
#include "config/TMonitorConfig.h"

#include <cstdlib>
#include <string>

namespace zkvfuzz {

// The settings file a target loads, and the file its round-trip save writes.
inline QString settingsPath() {
    return workDir() + "/config.xml";
}
inline std::string savedPath() {
    return (workDir() + "/saved.xml").toStdString();
}

inline bool sameCamera(const TCameraPara& a, const TCameraPara& b) {
    return a.needDetecte == b.needDetecte && a.ConfThresh == b.ConfThresh &&
           a.SimulateVidio == b.SimulateVidio && a.Account == b.Account && a.passWord == b.passWord &&
           a.IP == b.IP && a.saveImgDelayTime == b.saveImgDelayTime && a.resolution == b.resolution &&
           a.AgreementType == b.AgreementType && a.personHoldMs == b.personHoldMs;
}

inline bool sameSettings(const TMonitorConfig& a, const TMonitorConfig& b) {
    if (a.cameraCnt != b.cameraCnt || a.cameraType != b.cameraType || a.isShowLog != b.isShowLog ||
        a.isSaveDetectePic != b.isSaveDetectePic || a.inferSize != b.inferSize || a.modbus != b.modbus)
        return false;
    for (int i = 0; i < MAX_CAMERA_CNT; ++i)
        if (!sameCamera(a.cameraPara[i], b.cameraPara[i])) return false;
    return true;
}

// Saves the loaded model to savedPath, loads that file into a fresh model and aborts when
// anything differs.
inline void checkSaveKeepsSettings(const std::string& savedPath) {
    const TMonitorConfig loaded = monitorConfig;
    monitorConfig.configPath = savedPath;
    monitorConfig.save();
    monitorConfig = TMonitorConfig();
    monitorConfig.load(savedPath);
    if (!sameSettings(loaded, monitorConfig)) std::abort();
}

} // namespace zkvfuzz

#include "TMonitorConfig.h"

#include "TLegacyImport.h"

#include <InferKit.h>
#include <ZKQBase.h>
#include <zkvFunctions.h>

#include <QFile>

#include <algorithm>

namespace {
QString cameraKey(int n) {
    return QString("camera%1").arg(n);
}

// A size the detector cannot take falls back to the default, and the user is told.
int checkedInferSize(int size) {
    if (isValidInferSize(size)) return size;
    zkv::APPshowMessage("inferSize " + std::to_string(size) + " is not a multiple of 32 from " +
                            std::to_string(kInferSizeMin) + " to " + std::to_string(kInferSizeMax) + "; " +
                            std::to_string(kInferSizeDefault) + " used",
                        zkv::LK_FAILURE);
    return kInferSizeDefault;
}
} // namespace

TMonitorConfig::TMonitorConfig()
    : isSaveDetectePic(false), cameraCnt(1), cameraType(CT_AHUA), isShowLog(false),
      inferSize(kInferSizeDefault) {}

int TMonitorConfig::activeCameraCount() const {
    return std::clamp(cameraCnt, 1, MAX_CAMERA_CNT);
}

void TMonitorConfig::load(std::string path) {
    configPath = path;
    const QString file = zkq::str2qstr(configPath);
    if (!QFile::exists(file)) importLegacyConfig(*this);

    QJsonObject root;
    if (!zkq::JsonObjectFromFile(file, root)) {
        if (QFile::exists(file))
            zkv::outPutDebugString("settings file is not a JSON object, defaults kept: ", configPath);
        return;
    }
    zkq::getJsonValueInt(root, "cameraCnt", cameraCnt);
    zkq::getJsonValueInt(root, "cameraType", cameraType);
    zkq::getJsonValueBool(root, "isShowLog", isShowLog);
    zkq::getJsonValueBool(root, "isSaveDetectePic", isSaveDetectePic);
    zkq::getJsonValueInt(root, "inferSize", inferSize);
    inferSize = checkedInferSize(inferSize);
    for (int n = 1; n <= MAX_CAMERA_CNT; ++n) {
        QJsonObject camera;
        zkq::getJsonValueObeject(root, cameraKey(n), camera);
        cameraPara[n - 1].fromJson(camera);
    }
}

void TMonitorConfig::save() {
    QJsonObject root;
    root.insert("cameraCnt", cameraCnt);
    root.insert("cameraType", cameraType);
    root.insert("isShowLog", isShowLog);
    root.insert("isSaveDetectePic", isSaveDetectePic);
    root.insert("inferSize", inferSize);
    for (int n = 1; n <= MAX_CAMERA_CNT; ++n)
        root.insert(cameraKey(n), cameraPara[n - 1].toJson());
    if (!zkq::JsonObjectSaveToFile(root, zkq::str2qstr(configPath)))
        zkv::APPshowMessage("settings could not be saved to " + configPath, zkv::LK_FAILURE);
}

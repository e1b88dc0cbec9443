#include "TMonitorConfig.h"

#include "TLegacyImport.h"

#include <ZKQBase.h>
#include <zkvFunctions.h>

#include <QFile>

#include <algorithm>

namespace {
QString cameraKey(int n) { return QString("camera%1").arg(n); }
} // namespace

TMonitorConfig::TMonitorConfig()
    : isSaveDetectePic(false), cameraCnt(1), cameraType(CT_AHUA), isShowLog(false) {}

int TMonitorConfig::activeCameraCount() const { return std::clamp(cameraCnt, 1, MAX_CAMERA_CNT); }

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
    for (int n = 1; n <= MAX_CAMERA_CNT; ++n) {
        QJsonObject camera;
        zkq::getJsonValueObeject(root, cameraKey(n), camera);
        cameraPara[n - 1].fromJson(camera);
    }
    QJsonObject limits;
    zkq::getJsonValueObeject(root, "retention", limits);
    retention.fromJson(limits);
}

void TMonitorConfig::save() {
    QJsonObject root;
    root.insert("cameraCnt", cameraCnt);
    root.insert("cameraType", cameraType);
    root.insert("isShowLog", isShowLog);
    root.insert("isSaveDetectePic", isSaveDetectePic);
    for (int n = 1; n <= MAX_CAMERA_CNT; ++n) root.insert(cameraKey(n), cameraPara[n - 1].toJson());
    root.insert("retention", retention.toJson());
    if (!zkq::JsonObjectSaveToFile(root, zkq::str2qstr(configPath)))
        zkv::APPshowMessage("settings could not be saved to " + configPath, zkv::LK_FAILURE);
}

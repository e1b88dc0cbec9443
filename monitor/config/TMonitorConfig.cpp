#include "TMonitorConfig.h"

#include "TLegacyImport.h"

#include <InferKit.h>
#include <ZKQBase.h>
#include <cameraPluginApi.h>
#include <zkvFunctions.h>
#include <zkvOs.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <mutex>

namespace {
// Guards the global settings worker threads read while the GUI thread changes them.
std::mutex globalMutex;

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

int checkedFullPassMs(int ms) {
    if (ms >= 0 && ms <= kFullPassMsMax) return ms;
    zkv::APPshowMessage("fullPassMs " + std::to_string(ms) + " is outside 0 to " + std::to_string(kFullPassMsMax) +
                            "; " + std::to_string(kFullPassMsDefault) + " used",
                        zkv::LK_FAILURE);
    return kFullPassMsDefault;
}

// What the monitor runs is what the dialog shows and the next save stores.
int checkedCameraCount(int count) {
    if (count >= 1 && count <= MAX_CAMERA_CNT) return count;
    const int runs = std::clamp(count, 1, MAX_CAMERA_CNT);
    zkv::APPshowMessage("cameraCnt " + std::to_string(count) + " is outside 1 to " +
                            std::to_string(MAX_CAMERA_CNT) + "; " + std::to_string(runs) + " used",
                        zkv::LK_FAILURE);
    return runs;
}

void reportValueProblems(int n, const TCameraPara& para) {
    for (const std::string& problem : para.valueProblems())
        zkv::APPshowMessage("camera" + std::to_string(n) + ": " + problem, zkv::LK_FAILURE);
}

// Bad zones never narrow what counts: with any bad polygon the whole frame counts.
void reportZoneProblem(int n, const TCameraPara& para) {
    if (para.zonesProblem().empty()) return;
    zkv::APPshowMessage("camera" + std::to_string(n) + ": " + para.zonesProblem() +
                            "; the whole picture counts",
                        zkv::LK_FAILURE);
}

// A save writes the new text to "<file>.XXXXXX" (six letters or digits) and renames it over
// the file; a kill in between leaves that temporary file behind. Only such files go.
// What a killed save leaves: nothing yet, or the start of a JSON object that never ended.
bool isCutSettingsText(const QString& file) {
    QFile f(file);
    char first = 0;
    if (!f.open(QIODevice::ReadOnly) || (f.read(&first, 1) == 1 && first != '{')) return false;
    QJsonObject settings;
    return !zkq::JsonObjectFromFile(file, settings);
}

// Our save's temporary name marks its leftovers. Older saves named them <file>.XXXXXX, a
// form a user's own copy may have (config.xml.backup, config.xml.240115): such a file goes
// only when it holds a cut settings text.
bool isKilledSaveLeftover(const QDir& dir, const QString& fileName, const QString& name) {
    const QString escaped = QRegularExpression::escape(fileName);
    static const QString suffix = "[A-Za-z0-9]{6}$";
    if (QRegularExpression("^" + escaped + QRegularExpression::escape(zkq::kJsonSaveMarker) + suffix)
            .match(name)
            .hasMatch())
        return true;
    return QRegularExpression("^" + escaped + "\\." + suffix).match(name).hasMatch() &&
           isCutSettingsText(dir.filePath(name));
}

void removeKilledSaveLeftovers(const QString& file) {
    const QFileInfo info(file);
    const QDir dir = info.absoluteDir();
    for (const QString& name :
         dir.entryList({info.fileName() + ".*"}, QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        if (!isKilledSaveLeftover(dir, info.fileName(), name)) continue;
        if (QFile::remove(dir.filePath(name)))
            zkv::outPutDebugString("removed the leftover of a killed settings save: ", zkq::qstr2str(name));
        else
            zkv::outPutDebugString("cannot remove the leftover of a killed settings save: ",
                                   zkq::qstr2str(name));
    }
}

// A "modbus" that is no object keeps the server off, with a message.
void loadModbus(const QJsonObject& root, TModbusSettings& modbus) {
    const QJsonValue stored = root.value("modbus");
    if (!stored.isObject() && !stored.isUndefined())
        zkv::APPshowMessage("settings: modbus must be an object, the Modbus server stays off",
                            zkv::LK_FAILURE);
    modbus.fromJson(stored.toObject());
}
} // namespace

TMonitorConfig::TMonitorConfig()
    : isSaveDetectePic(false), cameraCnt(1), cameraType(CT_AHUA), isShowLog(false),
      inferSize(kInferSizeDefault) {}

int TMonitorConfig::activeCameraCount() const {
    std::lock_guard<std::mutex> lock(globalMutex);
    return std::clamp(cameraCnt, 1, MAX_CAMERA_CNT);
}

TGlobalPara TMonitorConfig::globalPara() const {
    std::lock_guard<std::mutex> lock(globalMutex);
    return {isSaveDetectePic, std::clamp(cameraCnt, 1, MAX_CAMERA_CNT), cameraType, inferSize, fullPassMs,
            retention, clips};
}

void TMonitorConfig::setGlobalPara(const TGlobalPara& para) {
    std::lock_guard<std::mutex> lock(globalMutex);
    isSaveDetectePic = para.isSaveDetectePic;
    cameraCnt = para.cameraCnt;
    cameraType = para.cameraType;
    inferSize = para.inferSize;
    fullPassMs = para.fullPassMs;
    retention = para.retention;
    clips = para.clips;
}

void TMonitorConfig::load(std::string path) {
    configPath = path;
    const QString file = zkq::str2qstr(configPath);
    removeKilledSaveLeftovers(file);
    // Read through a link, the settings could come from any file this user may read.
    if (zkvos::isSymbolicLink(configPath)) {
        zkv::APPshowMessage("settings file is a symbolic link, not read: " + configPath + "; defaults kept",
                            zkv::LK_FAILURE);
        return;
    }
    if (!QFile::exists(file)) importLegacyConfig(*this);

    QJsonObject root;
    if (!zkq::JsonObjectFromFile(file, root)) {
        if (QFile::exists(file))
            zkv::outPutDebugString("settings file is not a JSON object, defaults kept: ", configPath);
        else
            setFreshStreamDefaults();
        return;
    }
    zkq::getJsonValueInt(root, "cameraCnt", cameraCnt);
    cameraCnt = checkedCameraCount(cameraCnt);
    zkq::getJsonValueInt(root, "cameraType", cameraType);
    zkq::getJsonValueBool(root, "isShowLog", isShowLog);
    zkq::getJsonValueBool(root, "isSaveDetectePic", isSaveDetectePic);
    zkq::getJsonValueBool(root, "dataReadableByOthers", dataReadableByOthers);
    zkq::getJsonValueInt(root, "inferSize", inferSize);
    inferSize = checkedInferSize(inferSize);
    zkq::getJsonValueInt(root, "fullPassMs", fullPassMs);
    fullPassMs = checkedFullPassMs(fullPassMs);
    for (int n = 1; n <= MAX_CAMERA_CNT; ++n) {
        QJsonObject camera;
        zkq::getJsonValueObeject(root, cameraKey(n), camera);
        cameraPara[n - 1].fromJson(camera);
        reportValueProblems(n, cameraPara[n - 1]);
        reportZoneProblem(n, cameraPara[n - 1]);
        if (!cameraPara[n - 1].undecryptedPassWord.empty())
            zkv::APPshowMessage(
                zkq::qstr2str(cameraKey(n)) +
                    " password cannot be decrypted (the key file is missing or was replaced); "
                    "it is kept as stored until a new one is entered",
                zkv::LK_FAILURE);
    }
    QJsonObject limits;
    zkq::getJsonValueObeject(root, "retention", limits);
    retention.fromJson(limits);
    QJsonObject clipSettings;
    zkq::getJsonValueObeject(root, "clips", clipSettings);
    clips.fromJson(clipSettings);
    QJsonObject fleet;
    zkq::getJsonValueObeject(root, "mqtt", fleet);
    mqtt.fromJson(fleet);
    loadModbus(root, modbus);
}

void TMonitorConfig::setFreshStreamDefaults() {
    for (TCameraPara& para : cameraPara)
        para.detectStream = cameraType == CT_SIM ? ZKV_STREAM_MAIN : ZKV_STREAM_SUB;
}

void TMonitorConfig::save() {
    QJsonObject root;
    root.insert("cameraCnt", cameraCnt);
    root.insert("cameraType", cameraType);
    root.insert("isShowLog", isShowLog);
    root.insert("isSaveDetectePic", isSaveDetectePic);
    root.insert("dataReadableByOthers", dataReadableByOthers);
    root.insert("inferSize", inferSize);
    root.insert("fullPassMs", fullPassMs);
    for (int n = 1; n <= MAX_CAMERA_CNT; ++n)
        root.insert(cameraKey(n), cameraPara[n - 1].toJson());
    root.insert("retention", retention.toJson());
    root.insert("clips", clips.toJson());
    root.insert("mqtt", mqtt.toJson());
    root.insert("modbus", modbus.toJson());
    if (!zkq::JsonObjectSaveToFile(root, zkq::str2qstr(configPath)))
        zkv::APPshowMessage("settings could not be saved to " + configPath, zkv::LK_FAILURE);
}

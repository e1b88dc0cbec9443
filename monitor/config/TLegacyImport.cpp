#include "TLegacyImport.h"

#include "TDataPaths.h"

#include <ZKQBase.h>
#include <zkvFunctions.h>
#include <zkvOs.h>

#include <QDomDocument>
#include <QFile>

namespace {

// The first Camera<n> element anywhere below the root; a null element when there is none.
QDomElement cameraElement(const QDomElement& root, int n) {
    QDomNodeList list = root.elementsByTagName(QString("Camera%1").arg(n));
    return list.isEmpty() ? QDomElement() : list.at(0).toElement();
}

QJsonObject importedCamera(TCameraPara& defaults, const QDomElement& element) {
    QJsonObject camera;
    camera.insert("needDetecte", defaults.needDetecte);
    camera.insert("ConfThresh", defaults.ConfThresh);
    camera.insert("SimulateVidio", zkq::str2qstr(defaults.SimulateVidio));
    camera.insert("saveImgDelayTime", defaults.saveImgDelayTime);
    camera.insert("Account", element.attribute("User"));
    camera.insert("IP", element.attribute("IP"));
    camera.insert("passWord", protectedPasswordValue(zkq::qstr2str(element.attribute("Password"))));
    camera.insert("resolution", 2); // "1280*960" for every imported camera
    camera.insert("AgreementType", element.attribute("AgreementType"));
    return camera;
}

// Drive path first; the per-user folder is tried only when the drive holds no file.
QString legacyFilePath() {
    const QString onDrive = zkq::str2qstr(legacyConfigPath);
    if (QFile::exists(onDrive)) return onDrive;
    const std::string appData = zkvos::roamingAppDataDir();
    if (appData.empty()) return QString();
    return zkq::str2qstr(appData + "/Quillmore/0.0/Monitor.Config");
}

bool readLegacyDocument(const QString& path, QDomDocument& doc) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return false;
    QString error;
    int line = 0;
    if (!doc.setContent(&file, &error, &line)) {
        zkv::APPshowMessage("legacy settings file is not valid XML, not imported: " + zkq::qstr2str(path) +
                                " (line " + std::to_string(line) + ": " + zkq::qstr2str(error) + ")",
                            zkv::LK_FAILURE);
        return false;
    }
    return true;
}

} // namespace

void importLegacyConfig(TMonitorConfig& config) {
    const QString path = legacyFilePath();
    QDomDocument doc;
    if (!readLegacyDocument(path, doc)) return;

    const QDomElement root = doc.documentElement();
    const int count = root.attribute("Count").toInt();
    QJsonObject settings;
    settings.insert("cameraCnt", count);
    settings.insert("cameraType", config.cameraType);
    settings.insert("isShowLog", config.isShowLog);
    settings.insert("isSaveDetectePic", config.isSaveDetectePic);
    for (int n = 1; n <= MAX_CAMERA_CNT; ++n) {
        TCameraPara& defaults = config.cameraPara[n - 1];
        QJsonObject camera =
            n <= count ? importedCamera(defaults, cameraElement(root, n)) : defaults.toJson();
        settings.insert(QString("camera%1").arg(n), camera);
    }
    zkv::APPshowMessage("imported legacy settings from " + zkq::qstr2str(path), zkv::LK_NOTICE);
    if (!zkq::JsonObjectSaveToFile(settings, zkq::str2qstr(config.configPath)))
        zkv::APPshowMessage("settings could not be saved to " + config.configPath, zkv::LK_FAILURE);
}

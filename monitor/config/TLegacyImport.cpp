#include "TLegacyImport.h"

#include "TDataPaths.h"

#include <ZKQBase.h>
#include <zkvFunctions.h>
#include <zkvOs.h>

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>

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

// The file on the volume counts only when its folder and the data root above it are this
// user's alone: another user could have planted both.
bool driveFileIsOurs(const std::string& path) {
    const std::string folder = path.substr(0, path.find_last_of('/'));
    const std::string root = folder.substr(0, folder.find_last_of('/'));
    std::string reason;
    if (zkvos::privateFolder(root, reason) && zkvos::privateFolder(folder, reason)) return true;
    zkv::APPshowMessage("legacy settings file not imported: " + reason, zkv::LK_FAILURE);
    return false;
}

// Drive path first; the per-user folder is tried only when the drive holds no file.
QString legacyFilePath() {
    const QString onDrive = zkq::str2qstr(legacyConfigPath);
    if (QFileInfo(onDrive).exists() || QFileInfo(onDrive).isSymLink())
        return driveFileIsOurs(legacyConfigPath) ? onDrive : QString();
    const std::string appData = zkvos::roamingAppDataDir();
    if (appData.empty()) return QString();
    return zkq::str2qstr(appData + "/Quillmore/0.0/Monitor.Config");
}

// Never read through a link: it could point at any file this user may read.
bool openLegacyFile(const QString& path, QFile& file) {
    const int fd = zkvos::openNoFollow(zkq::qstr2str(path), O_RDONLY, 0);
    if (fd < 0 && errno == ELOOP)
        zkv::APPshowMessage("legacy settings file is a symbolic link, not imported: " + zkq::qstr2str(path),
                            zkv::LK_FAILURE);
    if (fd < 0) return false;
    return file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
}

bool readLegacyDocument(const QString& path, QDomDocument& doc) {
    QFile file;
    if (path.isEmpty() || !openLegacyFile(path, file)) return false;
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
        // The legacy program played one stream per camera.
        camera.insert("detectStream", "main");
        settings.insert(QString("camera%1").arg(n), camera);
    }
    zkv::APPshowMessage("imported legacy settings from " + zkq::qstr2str(path), zkv::LK_NOTICE);
    if (!zkq::JsonObjectSaveToFile(settings, zkq::str2qstr(config.configPath)))
        zkv::APPshowMessage("settings could not be saved to " + config.configPath, zkv::LK_FAILURE);
}

/*
 * Answers from a settings file who may upload, and keeps the upload folder behind a mutex for the
 * threads that share it.
 */
#include "zkvAliyunOss.h"

#include <ZKQBase.h>
#include <zkvFunctions.h>

#include <QJsonArray>
#include <QStandardPaths>

TOssManager ossManager;
TNetworkStatus netWorkStatus;

TUploadPermission::TUploadPermission() = default;
TUploadPermission::~TUploadPermission() = default;

std::string TUploadPermission::settingsPath() {
    return zkq::qstr2str(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)) +
           "/Quillmore/upload.json";
}

bool TUploadPermission::getPermission(std::string name) {
    QJsonObject obj;
    // The file is read on every call, so an edit counts from the next question on; an unreadable
    // file or missing list means no.
    if (!zkq::JsonObjectFromFile(zkq::str2qstr(settingsPath()), obj)) return false;
    return obj.value("permitted").toArray().contains(zkq::str2qstr(name));
}

void TOssManager::setUploadDir(std::string dir, std::string app) {
    {
        // The inner block releases the lock before the debug line is written.
        std::lock_guard<std::mutex> lock(mMutex);
        mUploadDir = dir;
    }
    zkv::outPutDebugString("upload folder of " + app + ": ", dir);
}

std::string TOssManager::uploadDir() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mUploadDir;
}

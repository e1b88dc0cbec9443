// Legacy Monitor.Config bytes on the data volume, no settings file → load imports them,
// writes a settings file and reads it back; that file must hold a JSON object, and a save
// and a second load must give back the same settings.
#include "FuzzSupport.h"
#include "SettingsRoundTrip.h"

#include "TDataPaths.h"

#include <ZKQBase.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zkvfuzz::prepareEnvironment();
    legacyConfigPath = defaultLegacyConfigPath();
    QDir().mkpath(QFileInfo(QString::fromStdString(legacyConfigPath)).absolutePath());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zkvfuzz::writeFile(QString::fromStdString(legacyConfigPath), data, size);
    QFile::remove(zkvfuzz::settingsPath());
    QFile::remove(QString::fromStdString(zkvfuzz::savedPath()));
    monitorConfig = TMonitorConfig();
    monitorConfig.load(zkvfuzz::settingsPath().toStdString());
    QJsonObject written;
    if (QFile::exists(zkvfuzz::settingsPath()) && !zkq::JsonObjectFromFile(zkvfuzz::settingsPath(), written))
        std::abort();
    zkvfuzz::checkSaveKeepsSettings(zkvfuzz::savedPath());
    return 0;
}

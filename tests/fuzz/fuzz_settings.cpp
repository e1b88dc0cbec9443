// Settings file bytes → TMonitorConfig::load, then a save and a second load that must give
// back the same settings.
#include "FuzzSupport.h"
#include "SettingsRoundTrip.h"

#include <QFile>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zkvfuzz::prepareEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zkvfuzz::writeFile(zkvfuzz::settingsPath(), data, size);
    QFile::remove(QString::fromStdString(zkvfuzz::savedPath()));
    monitorConfig = TMonitorConfig();
    monitorConfig.load(zkvfuzz::settingsPath().toStdString());
    zkvfuzz::checkSaveKeepsSettings(zkvfuzz::savedPath());
    return 0;
}

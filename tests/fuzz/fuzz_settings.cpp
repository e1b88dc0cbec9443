// Settings file bytes → TMonitorConfig::load, then a save and a second load that must give
// back the same settings.
#include "FuzzSupport.h"
#include "SettingsRoundTrip.h"

#include <QFile>

namespace {
QString settingsPath() {
    return zkvfuzz::workDir() + "/config.xml";
}
std::string savedPath() {
    return (zkvfuzz::workDir() + "/saved.xml").toStdString();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zkvfuzz::prepareEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zkvfuzz::writeFile(settingsPath(), data, size);
    QFile::remove(QString::fromStdString(savedPath()));
    monitorConfig = TMonitorConfig();
    monitorConfig.load(settingsPath().toStdString());
    zkvfuzz::checkSaveKeepsSettings(savedPath());
    return 0;
}

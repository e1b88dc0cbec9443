#pragma once

#include "TMonitorConfig.h"

#include <QString>

#include <string>

// One-time import of the old XML settings file into a new settings file at
// config.configPath. Writes nothing when no legacy file can be read.
void importLegacyConfig(TMonitorConfig& config);

// The value stored under "passWord": the protected form, or empty. what names the password in
// the failure message.
QString protectedPasswordValue(const std::string& plain, const std::string& what = "camera password");

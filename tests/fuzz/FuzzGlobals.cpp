// The process-wide objects the instrumented settings code uses; the program defines them
// together with its other globals, which the fuzz build leaves out.
#include "TDataPaths.h"
#include "config/TMonitorConfig.h"

TMonitorConfig monitorConfig;

std::string dataRootDir = defaultDataRootDir();
std::string zkvDir = dataRootDir + "/ZKV";
std::string monitorDir = zkvDir + "/ZKVMonitor";
std::string saveImgDir = monitorDir + "/SaveImg";
std::string legacyConfigPath = defaultLegacyConfigPath();

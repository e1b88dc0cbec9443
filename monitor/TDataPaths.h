#pragma once
// Process-wide data paths, local 8-bit text without a trailing separator.

#include <string>

extern std::string dataRootDir;
extern std::string zkvDir;
extern std::string monitorDir;
extern std::string saveImgDir;
extern std::string legacyConfigPath;

// Initial values, from the data volume ($ZKV_DATA_DRIVE, default /data).
std::string defaultDataRootDir();
std::string defaultLegacyConfigPath();
// Rebuilds zkvDir, monitorDir and saveImgDir from dataRootDir.
void rebuildDataPaths();
// Keeps the root on the data volume when it is present, else moves it to the user's
// application-data folder; then rebuilds the derived paths.
void chooseDataRoot();
// Creates the root, its derived folders and the four camera folders, one level each.
void createDataFolderTree();
// Chooses the data root and holds an exclusive lock on <monitorDir>/ZKVMonitor.lock for
// the life of the process; false, with the reason, when another monitor holds it.
bool lockDataRoot(std::string& reason);

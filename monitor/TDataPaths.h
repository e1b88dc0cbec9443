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
// Keeps the root on the data volume when the volume is present and its folders belong to
// this user alone (creating what is missing), else uses the user's application-data folder
// and says why; then rebuilds the derived paths. False, with the reason, when even that
// folder is not this user's alone.
bool chooseDataRoot(std::string& reason);
// The same, with a failure said as a message.
void chooseDataRoot();
// Creates the root, its derived folders and the four camera folders.
void createDataFolderTree();
// Brings the folders of the tree (those of older versions too) to zkvos::dataFolderMode().
void applyDataFolderMode();
// <monitorDir>/camera<n>, n from 1.
std::string cameraFolder(int n);
// Chooses the data root and holds an exclusive lock on <monitorDir>/ZKVMonitor.lock for
// the life of the process; false, with the reason, when the root is not this user's alone
// or another monitor holds it.
bool lockDataRoot(std::string& reason);

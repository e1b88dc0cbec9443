// The process-wide objects, defined in one place so that they are constructed in this
// order before main runs and destroyed in reverse order after it returns.
#include "TDataPaths.h"
#include "camera/TCameraPlugin.h"
#include "config/TMonitorConfig.h"
#include "retention/THousekeeper.h"
#include "fleet/TFleetPublisher.h"
#include "modbus/TModbusServer.h"
#include "ui/TSignalManager.h"
#include "vision/TDetecteManager.h"
#include "vision/TNetworkProbe.h"
#include "vision/TVisionSystem.h"

#include <malloc.h>

// Every camera adds decoder and detector threads; glibc would give each its own malloc
// arena, and their fragments add up to a third more resident memory with four cameras.
static const bool kMallocArenasLimited = mallopt(M_ARENA_MAX, 2) == 1;

TMonitorConfig monitorConfig;
// Before the threads that hand it their outcomes, so it outlives them. Those threads, which
// also write the status block, are the only ones that ask for its snapshot.
TFleetPublisher fleetPublisher([] { return visionSystem.statusSnapshot(); });

std::string dataRootDir = defaultDataRootDir();
std::string zkvDir = dataRootDir + "/ZKV";
std::string monitorDir = zkvDir + "/ZKVMonitor";
std::string saveImgDir = monitorDir + "/SaveImg";
std::string legacyConfigPath = defaultLegacyConfigPath();

TSignalManager signalManager;
TCameraPlugin cameraPlugin;
TDetecteManager detecteManager;
TVisionSystem visionSystem;
// After the block's writer, whose snapshots it serves.
TModbusServer modbusServer([] { return visionSystem.statusSnapshot(); });
TNetworkProbe networkProbe;
THousekeeper housekeeper;

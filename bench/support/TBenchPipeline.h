#pragma once
// Set-up of the benchmarks that run the real pipeline in their own process: a data folder of
// their own, a private status block (a benchmark never disturbs a host) and the simulated camera.

#include "TDataPaths.h"
#include "config/TMonitorConfig.h"
#include "vision/TVisionSystem.h"

#include <ZKQBase.h>
#include <zkvFunctions.h>

#include <QTemporaryDir>

inline void prepareBenchPipeline(const QTemporaryDir& data, unsigned char* block) {
    zkv::setStderrEcho(qEnvironmentVariableIsSet("ZKV_BENCH_ECHO"));
    dataRootDir = zkq::qstr2str(data.path());
    rebuildDataPaths();
    createDataFolderTree();
    visionSystem.mShareMem = block;
    monitorConfig.cameraType = CT_SIM;
}

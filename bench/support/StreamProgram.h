#pragma once
// A copy of the program whose network camera plug-in reads the two streams of a local server,
// named as TStreamPair::cameraJson names them.

#include "TBinCopy.h"
#include "TStreamPair.h"

#include <QFile>

inline bool stageStreamProgram(const zkvfaults::TBinCopy& copy) {
    QFile config(copy.path("Ahua/camera.json"));
    return copy.isValid() && copy.linkFromBin("Ahua/libMonitorAhua.so") &&
           config.open(QIODevice::WriteOnly) && config.write(TStreamPair::cameraJson()) > 0;
}

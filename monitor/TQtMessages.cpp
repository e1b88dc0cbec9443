#include "TQtMessages.h"

#include <ZKQBase.h>
#include <zkvFunctions.h>

#include <QtGlobal>

namespace {
constexpr int kLastLinesFlushMs = 1000;

void onQtMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
    const std::string line = "Qt: " + zkq::qstr2str(text);
    if (type == QtCriticalMsg || type == QtFatalMsg)
        zkv::APPshowMessage(line, zkv::LK_FAILURE);
    else
        zkv::outPutDebugString(line);
    // Qt aborts after a fatal message: its reason must be out first.
    if (type == QtFatalMsg) zkv::flushLog(kLastLinesFlushMs);
}
} // namespace

void routeQtMessagesToLog() {
    qInstallMessageHandler(onQtMessage);
}

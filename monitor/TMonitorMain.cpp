#include "TMonitorMain.h"

#include "TCmdLineParser.h"
#include "TDataPaths.h"
#include "TFatalEnd.h"
#include "TLanguage.h"
#include "TQtMessages.h"
#include "TQuitOnSignal.h"
#include "TRunningFlags.h"
#include "TShutdownWatch.h"
#include "ZKVMonitor.h"
#include "fleet/TFleetPublisher.h"
#include "modbus/TModbusServer.h"
#include "vision/TDetecteManager.h"
#include "vision/TPictureQueue.h"
#include "vision/TNetworkProbe.h"
#include "vision/TVisionSystem.h"

#include <zkvFunctions.h>
#include <zkvOs.h>

#include <QApplication>

#include <memory>

namespace {
constexpr int kPictureFlushMs = 2000;

// The GUI application cannot even be built without a display; a core application is
// enough to answer --help and --version.
bool answeredWithoutWindow(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    TCmdLineParser parser;
    parser.setupOptions();
    return parser.answerInformation(QCoreApplication::arguments());
}
} // namespace

int runMonitor(int argc, char* argv[], void (*prepare)()) {
    clearRunningFlagsAtEveryEnd();
    routeQtMessagesToLog();
    if (answeredWithoutWindow(argc, argv)) return 0;
    auto app = std::make_unique<QApplication>(argc, argv);
    auto parser = std::make_unique<TCmdLineParser>();
    parser->setupOptions();
    if (!parser->parse(QCoreApplication::arguments())) return 1;
    parser->applyOptions();
    // A second monitor sharing the status block or the data root would fight the first over
    // them; it ends before it changes either.
    std::string reason;
    if (!visionSystem.claimShareMemory(reason) || !lockDataRoot(reason)) {
        zkv::APPshowMessage("ZKVMonitor does not start: " + reason, zkv::LK_FAILURE);
        return 1;
    }
    // Started only now: a watch thread still joinable at an early return would abort the end.
    shutdownwatch::start();
    installLanguage(visionSystem.mLanguage, app.get());
    quitOnTerminationSignals();
    if (prepare) prepare();

    auto window = std::make_unique<ZKVMonitor>(nullptr);
    window->show();
    const int code = QApplication::exec();

    // The answers end with the program: from here on the host reads every camera as not running.
    runningflags::stop();
    // Worker threads finish their pass and write their last status while everything they
    // use still exists.
    shutdownwatch::arm();
    // A polling PLC sees its connection go at once, before the cameras stop.
    shutdownwatch::step("the Modbus server to close");
    modbusServer.stopServing();
    shutdownwatch::step("the camera control thread");
    visionSystem.stop();
    detecteManager.stopAll();
    // Pictures still queued are written while the housekeeping they report to exists; a disk
    // that holds one picture for a second is not waited for.
    shutdownwatch::step("the person pictures to be written");
    if (!pictureQueue.stop(kPictureFlushMs))
        zkv::APPshowMessage("the disk takes no pictures: those still queued are not written",
                            zkv::LK_FAILURE);
    shutdownwatch::step("the network check");
    networkProbe.stop();
    shutdownwatch::step("the fleet broker to take the goodbye");
    fleetPublisher.stopPublishing();
    shutdownwatch::step("the cameras to close");
    window.reset();
    parser.reset();
    app.reset();
    shutdownwatch::finish();
    return code;
}

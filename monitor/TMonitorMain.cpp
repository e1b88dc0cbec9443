#include "TMonitorMain.h"

#include "TCmdLineParser.h"
#include "TLanguage.h"
#include "TQuitOnSignal.h"
#include "TShutdownWatch.h"
#include "ZKVMonitor.h"
#include "fleet/TFleetPublisher.h"
#include "vision/TDetecteManager.h"
#include "vision/TVisionSystem.h"

#include <zkvFunctions.h>
#include <zkvOs.h>

#include <QApplication>

#include <memory>

int runMonitor(int argc, char* argv[], void (*prepare)()) {
    shutdownwatch::start();
    auto app = std::make_unique<QApplication>(argc, argv);
    auto parser = std::make_unique<TCmdLineParser>();
    parser->setupOptions();
    parser->mParser.process(*app);
    parser->applyOptions();
    // A second monitor of the same user would fight the first over the cameras and the
    // status block; it ends before it touches either.
    std::string reason;
    if (!zkvos::lockSingleInstance(reason)) {
        zkv::APPshowMessage("ZKVMonitor does not start: " + reason, zkv::LK_FAILURE);
        return 1;
    }
    installLanguage(visionSystem.mLanguage, app.get());
    quitOnTerminationSignals();
    if (prepare) prepare();

    auto window = std::make_unique<ZKVMonitor>(nullptr);
    window->show();
    const int code = QApplication::exec();

    // Worker threads finish their pass and write their last status while everything they
    // use still exists.
    shutdownwatch::arm();
    shutdownwatch::step("the camera control thread");
    visionSystem.wait();
    detecteManager.stopAll();
    shutdownwatch::step("the fleet broker to take the goodbye");
    fleetPublisher.stopPublishing();
    shutdownwatch::step("the cameras to close");
    window.reset();
    parser.reset();
    app.reset();
    shutdownwatch::finish();
    return code;
}

// Detection passes per second of one simulated camera with the fleet output off (the
// baseline) and on while its broker is down, measured in alternating windows of the same
// run. Prints one JSON object with the medians and their ratio.
#include "TBenchPipeline.h"
#include "TDataPaths.h"
#include "camera/TCameraPlugin.h"
#include "config/TMonitorConfig.h"
#include "fleet/TFleetPublisher.h"
#include "vision/TDetecteManager.h"
#include "vision/TVisionSystem.h"

#include <ZKQBase.h>
#include <zkvFunctions.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <vector>

namespace {

double middle(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2;
}

// Passes per second of camera 0 over seconds, with the processor cap the camera grid applies.
double passRate(double seconds) {
    const long long before = detecteManager.mDetecteThreads[0].inferredFrames();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < seconds * 1000) {
        AppCPUlimit(30);
        QThread::msleep(200);
    }
    return double(detecteManager.mDetecteThreads[0].inferredFrames() - before) * 1000.0 / double(t.elapsed());
}

// A loopback port with nothing behind it: every connection attempt is refused.
int deadPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 5;
    const double seconds = args.size() > 2 ? args[2].toDouble() : 8;
    QTemporaryDir data;
    unsigned char block[kShareMemSize] = {};
    prepareBenchPipeline(data, block);
    monitorConfig.cameraCnt = 1;
    monitorConfig.cameraPara[0].needDetecte = true;
    monitorConfig.cameraPara[0].ConfThresh = 0.3;
    zkv::APPaddOrSetParamString("SimulateVidio0",
                                zkq::qstr2str(QString(ZKV_SHARED_DIR) + "/media/people.mp4"));

    TFleetSettings down;
    down.enabled = true;
    down.host = "127.0.0.1";
    down.port = deadPort();
    down.nodeName = "bench";

    visionSystem.startCameras();
    visionSystem.wait();
    passRate(4); // warm-up
    std::vector<double> off, brokerDown;
    for (int run = 0; run < runs; ++run) {
        fleetPublisher.stopPublishing();
        off.push_back(passRate(seconds));
        fleetPublisher.startPublishing(down);
        brokerDown.push_back(passRate(seconds));
        std::fprintf(stderr, "[bench] run %d: off %.2f, broker down %.2f passes/s\n", run + 1, off.back(),
                     brokerDown.back());
    }
    fleetPublisher.stopPublishing();
    detecteManager.stopAll();
    cameraPlugin.closePlay(0);
    visionSystem.mShareMem = nullptr;

    const double base = middle(off);
    const double withDown = middle(brokerDown);
    const QJsonObject out{
        {"fleet", QJsonObject{{"passes_per_s_mqtt_off", base},
                              {"passes_per_s_broker_down", withDown},
                              {"ratio_broker_down_to_off", base > 0 ? withDown / base : 0.0},
                              {"runs", runs},
                              {"seconds_per_window", seconds}}}};
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Indented).constData());
    return 0;
}

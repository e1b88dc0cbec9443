/*
 * Runs the network check on a separate thread, at most once per object: mStarted is never cleared,
 * not even by stop().
 */
#include "vision/TNetworkProbe.h"

#include <NetworkCheck.h>
#include <zkvAliyunOss.h>

TNetworkProbe::~TNetworkProbe() {
    stop();
}

void TNetworkProbe::startIfPermitted(bool permitted) {
    if (!permitted || mStarted) return;
    mStarted = true;
    start();
}

void TNetworkProbe::stop() {
    requestInterruption();
    wait();
}

void TNetworkProbe::run() {
    netWorkStatus.result = checkNetwork();
    netWorkStatus.tested = true;
}

// The commands the camera control thread runs.
#include "camera/TCameraPlugin.h"
#include "config/TMonitorConfig.h"
#include "vision/TDetecteManager.h"
#include "vision/TVisionSystem.h"

#include <zkvFunctions.h>

namespace {
void cameraMessage(const char* what, int index) {
    zkv::APPshowMessage("camera" + std::to_string(index + 1) + " " + what, zkv::LK_FAILURE);
}

template <class Thread> void startThread(Thread& thread, int index) {
    if (thread.isRunning()) return;
    thread.mIsRun = true;
    thread.mCameraIdx = index;
    thread.start(QThread::InheritPriority);
}

template <class Thread> void stopThread(Thread& thread) {
    if (!thread.isRunning()) return;
    thread.mIsRun = false;
    thread.quit();
    thread.wait();
}
} // namespace

void TVisionSystem::run() {
    switch (mCommand.load()) {
    case VC_START_ALL:
        startAll();
        break;
    case VC_STOP_SURPLUS:
        stopSurplus();
        break;
    case VC_RESTART_LIST:
        restartList();
        break;
    default:
        break;
    }
    mCommand = VC_IDLE;
}

// The camera is named as the one opening before the stop is looked at, so that stop() either
// finds it here or closes it.
bool TVisionSystem::openCamera(int index) {
    mOpening = index;
    const bool played = !stopping() && cameraPlugin.realPlay(windowHandle(index), index);
    mOpening = -1;
    if (!played && !stopping()) cameraMessage("realPlay failed", index);
    return played;
}

// A close may come just before the open it is meant for; it is repeated until the command ends.
void TVisionSystem::stop() {
    mStopping = true;
    while (!wait(kStopPollMs)) {
        const int index = mOpening.load();
        if (index >= 0) cameraPlugin.closePlay(index);
    }
}

void TVisionSystem::startAll() {
    const int count = monitorConfig.activeCameraCount();
    mStatusWriter.setCamerasInUse(count);
    for (int i = 0; i < MAX_CAMERA_CNT && !stopping(); ++i) {
        if (i >= count) {
            stopCamera(i);
            continue;
        }
        const bool playing = cameraPlugin.isLoaded() && cameraPlugin.getCameraStatus(i);
        if (!playing) openCamera(i);
        startCamera(i);
    }
}

void TVisionSystem::stopSurplus() {
    const int count = monitorConfig.activeCameraCount();
    mStatusWriter.setCamerasInUse(count);
    for (int i = count; i < MAX_CAMERA_CNT; ++i)
        stopCamera(i);
}

// A camera beyond the count has no pane to play on; the next stop of the surplus closes it.
void TVisionSystem::restartList() {
    const int count = monitorConfig.activeCameraCount();
    for (int index : mRestartList) {
        if (stopping()) break;
        if (index < 0 || index >= count) continue;
        stopCamera(index);
        openCamera(index);
        startCamera(index);
    }
    mRestartList.clear();
}

// Also after a failed open: the plug-in keeps trying to reach the camera, and the threads
// report it blind until its pictures come.
void TVisionSystem::startCamera(int index) {
    if (stopping() || !cameraPlugin.isLoaded()) return;
    const TCameraStartPara para = monitorConfig.cameraPara[index].startPara();
    if (para.needDetecte) startThread(detecteManager.mDetecteThreads[index], index);
    if (para.needSaveImg) startThread(detecteManager.mSaveImgThreads[index], index);
}

void TVisionSystem::stopCamera(int index) {
    stopThread(detecteManager.mSaveImgThreads[index]);
    stopThread(detecteManager.mDetecteThreads[index]);
    if (!cameraPlugin.isLoaded()) return;
    // A camera that is away is still closed, so that its plug-in stops trying to reach it.
    const bool playing = cameraPlugin.getCameraStatus(index);
    if (!cameraPlugin.closePlay(index) && playing) cameraMessage("closePlay failed", index);
}

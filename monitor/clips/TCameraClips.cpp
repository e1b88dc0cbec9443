#include "clips/TCameraClips.h"

#include "TDataPaths.h"
#include "camera/TCameraPlugin.h"
#include "clips/TClipLeftovers.h"
#include "config/TMonitorConfig.h"

#include <zkvFunctions.h>
#include <zkvOs.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

std::string TCameraClips::name() const {
    return "camera" + std::to_string(mCamera + 1);
}

std::string TCameraClips::folder() const {
    return cameraFolder(mCamera + 1) + "/clips";
}

void TCameraClips::begin(int camera) {
    mCamera = camera;
    mTrigger = TClipTrigger();
    mKeeping = false;
    mPath.clear();
    mLeftoversDue = true;
    follow(monitorConfig.globalPara().clips);
}

// The first camera to answer takes the part files of every camera's folder, those of cameras
// that no longer detect too; the plug-in repairs them on this camera's clip thread.
void TCameraClips::answered() {
    static std::atomic<bool> handedOver{false};
    if (!mLeftoversDue) return;
    mLeftoversDue = false;
    if (!cameraPlugin.hasClips() || handedOver.exchange(true)) return;
    for (int n = 1; n <= MAX_CAMERA_CNT; ++n)
        handOverClipLeftovers(cameraFolder(n) + "/clips", runStartNs(),
                              [this](const std::string& part, const std::string& clip) {
                                  return cameraPlugin.repairClip(part, clip, mCamera);
                              });
}

// The dialog may switch clips on or off, or change the pre-roll, while the camera runs.
void TCameraClips::follow(const TClipPara& para) {
    if (mKeeping == para.enabled && (!para.enabled || mKept.preSeconds == para.preSeconds)) return;
    if (!cameraPlugin.hasClips()) return;
    mKeeping = para.enabled;
    mKept = para;
    cameraPlugin.keepClipPreroll(para.enabled ? para.preSeconds : -1, mCamera);
}

void TCameraClips::update(bool person, TClipTrigger::Clock::time_point now) {
    const TClipPara para = monitorConfig.globalPara().clips;
    follow(para);
    if (!mKeeping && !mTrigger.recording()) return;
    switch (mTrigger.update(person, now, para)) {
    case TClipTrigger::CA_START:
        startClip(para.preSeconds);
        break;
    case TClipTrigger::CA_NEXT:
        startClip(0); // follows on from the clip just cut
        break;
    case TClipTrigger::CA_END:
        endClip();
        break;
    case TClipTrigger::CA_NONE:
        break;
    }
}

// The part file is made here with the data files' mode, which the plug-in's writer keeps.
bool TCameraClips::makePartFile(const std::string& path) {
    if (!zkvos::createFolderPath(folder())) {
        zkv::APPshowMessage(name() + " clip folder cannot be created: " + folder(), zkv::LK_FAILURE);
        return false;
    }
    const int fd = open((path + kClipPartSuffix).c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(zkvos::dataFileMode()));
    if (fd < 0) {
        zkv::APPshowMessage(name() + " clip " + path + " cannot be written: " + std::strerror(errno),
                            zkv::LK_FAILURE);
        return false;
    }
    ::close(fd);
    return true;
}

// A clip that cannot start ends the one it was to follow; the plug-in said why it failed.
void TCameraClips::startClip(int preSeconds) {
    const std::string path = folder() + "/" + zkv::getCurrentTime(1) + ".mp4";
    if (!makePartFile(path)) {
        endClip();
        return;
    }
    if (!cameraPlugin.startClip(path, preSeconds, mCamera)) {
        unlink((path + kClipPartSuffix).c_str());
        endClip();
        return;
    }
    mPath = path;
    // The log's line comes when the plug-in has closed it.
    zkv::outPutDebugString(name() + " clip started: " + path);
}

void TCameraClips::endClip() {
    if (!mPath.empty()) cameraPlugin.endClip(mCamera);
    mPath.clear();
}

void TCameraClips::cut() {
    if (mTrigger.stop() == TClipTrigger::CA_END) endClip();
}

void TCameraClips::end() {
    cut();
    if (mKeeping) cameraPlugin.keepClipPreroll(-1, mCamera);
    mKeeping = false;
}

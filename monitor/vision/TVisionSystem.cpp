#include "vision/TVisionSystem.h"

#include "TRunningFlags.h"

#include <zkvAliyunOss.h>
#include <zkvFunctions.h>
#include <zkvOs.h>

TVisionSystem::TVisionSystem() = default;

// A command still running at exit is finished rather than torn down mid-way.
TVisionSystem::~TVisionSystem() { wait(); }

bool TVisionSystem::request(VisionCommand command, const QList<int>* list) {
    // The running test covers the gap between run() resetting mCommand and the thread ending.
    if (stopping() || mCommand.load() != VC_IDLE || isRunning()) return false;
    if (list) mRestartList = *list;
    mCommand = command;
    start(QThread::InheritPriority);
    return true;
}

bool TVisionSystem::startCameras() { return request(VC_START_ALL, nullptr); }
bool TVisionSystem::stopSurplusCameras() { return request(VC_STOP_SURPLUS, nullptr); }
bool TVisionSystem::restartCameras(const QList<int>& list) { return request(VC_RESTART_LIST, &list); }

void TVisionSystem::setWindowHandle(std::intptr_t handle, int index) {
    if (index >= 0 && index < MAX_CAMERA_CNT) mWindowHandles[index] = handle;
}

std::intptr_t TVisionSystem::windowHandle(int index) const {
    return index >= 0 && index < MAX_CAMERA_CNT ? mWindowHandles[index].load() : 0;
}

namespace {
// The block's name without the leading slash (openSharedBlock adds it); empty when
// ZKV_STATUS_NAME is not a usable name.
std::string statusBlockName() {
    char name[ZKV_STATUS_NAME_MAX + 1];
    return zkv_status_default_name(name, sizeof(name)) == ZKV_STATUS_OK ? std::string(name + 1)
                                                                        : std::string();
}
} // namespace

bool TVisionSystem::claimShareMemory(std::string& reason) {
    zkvos::SharedBlockError error = zkvos::SB_CREATE_FAILED;
    mShareMemReason = ZKV_STATUS_NAME_VARIABLE " is not a valid block name (a name without slashes)";
    const std::string name = statusBlockName();
    if (!name.empty()) mShareMem = zkvos::openSharedBlock(name, kShareMemSize, error, mShareMemReason, true);
    mShareMemHandle = mShareMem;
    mShareMemError = error;
    mShareMemClaimed = true;
    reason = mShareMemReason;
    return error != zkvos::SB_BUSY;
}

void TVisionSystem::reportShareMemoryFailure() const {
    if (mShareMemError == zkvos::SB_CREATE_FAILED) {
        zkv::APPshowMessage("CreateFileMapping failed", zkv::LK_FAILURE);
        zkv::outPutDebugString("status block: ", mShareMemReason);
    } else if (mShareMemError != zkvos::SB_OK) {
        zkv::APPshowMessage("建立映射关系失败", zkv::LK_FAILURE);
        zkv::outPutDebugString("status block: ", mShareMemReason);
    }
}

void TVisionSystem::initShareMemory() {
    std::string reason;
    if (!mShareMemClaimed) claimShareMemory(reason);
    // The block's lock is ours, so a running flag found now was left by a run that died;
    // the person flags and times stay for the host to judge.
    mStatusWriter.clearRunning(mShareMem);
    runningflags::watch(mShareMem);
    reportShareMemoryFailure();
    TUploadPermission permission;
    mUploadPermission = permission.getPermission("ZKVMonitor");
    zkv::outPutDebugString("UploadPermission ZKVMonitor", mUploadPermission);
}

// The time text is made before the writer's lock is taken.
void TVisionSystem::setCameraState(int index, bool found, long long arrivalNs) {
    if (index < 0 || index >= MAX_CAMERA_CNT || !mShareMem) return;
    mStatusWriter.writeState(mShareMem, index, found, zkv::getCurrentTime(0), arrivalNs);
}

// Once the program ends, running stays 0 whatever a pass still finishing says.
void TVisionSystem::setCameraRunning(int index, bool running) {
    mStatusWriter.writeRunning(mShareMem, index, running);
}

void TVisionSystem::scanPictureDir() {
    if (mPictureDir.empty()) return;
    for (const char* ext : {".png", ".jpg", ".jpeg"}) {
        std::vector<std::string> found;
        zkv::findFiles(mPictureDir, found, 0, ext);
        mPictureFiles.insert(mPictureFiles.end(), found.begin(), found.end());
    }
}

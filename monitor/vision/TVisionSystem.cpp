#include "vision/TVisionSystem.h"

#include <zkvAliyunOss.h>
#include <zkvFunctions.h>
#include <zkvOs.h>

#include <algorithm>
#include <cstring>

TVisionSystem::TVisionSystem() = default;

// A command still running at exit is finished rather than torn down mid-way.
TVisionSystem::~TVisionSystem() { wait(); }

bool TVisionSystem::request(VisionCommand command, const QList<int>* list) {
    // The running test covers the gap between run() resetting mCommand and the thread ending.
    if (mCommand.load() != VC_IDLE || isRunning()) return false;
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

void TVisionSystem::initShareMemory() {
    zkvos::SharedBlockError error = zkvos::SB_OK;
    std::string reason;
    mShareMem = zkvos::openSharedBlock(kShareMemName, kShareMemSize, error, reason);
    mShareMemHandle = mShareMem;
    if (error == zkvos::SB_CREATE_FAILED) {
        zkv::APPshowMessage("CreateFileMapping failed", zkv::LK_FAILURE);
        zkv::outPutDebugString("status block: ", reason);
    } else if (error == zkvos::SB_MAP_FAILED) {
        zkv::APPshowMessage("建立映射关系失败", zkv::LK_FAILURE);
        zkv::outPutDebugString("status block: ", reason);
    }
    TUploadPermission permission;
    mUploadPermission = permission.getPermission("ZKVMonitor");
    zkv::outPutDebugString("UploadPermission ZKVMonitor", mUploadPermission);
}

namespace {
void writeTimeText(unsigned char* block, int index) {
    const std::string text = zkv::getCurrentTime(0);
    const size_t n = std::min<size_t>(text.size(), kShareMemTimeSlot - 1);
    unsigned char* slot = block + kShareMemTimeOffset + kShareMemTimeSlot * index;
    std::memcpy(slot, text.data(), n);
    slot[n] = 0;
}
} // namespace

void TVisionSystem::setCameraState(int index, bool found) {
    if (index < 0 || index >= MAX_CAMERA_CNT || !mShareMem) return;
    // The host relies on this order: the flag rises before the time, and falls after it.
    if (found) {
        mShareMem[index] = 1;
        writeTimeText(mShareMem, index);
    } else {
        writeTimeText(mShareMem, index);
        mShareMem[index] = 0;
    }
}

void TVisionSystem::setCameraRunning(int index, bool running) {
    if (index < 0 || index >= MAX_CAMERA_CNT || !mShareMem) return;
    mShareMem[kShareMemRunningOffset + index] = running ? 1 : 0;
    if (!running) mShareMem[index] = 0;
}

void TVisionSystem::scanPictureDir() {
    if (mPictureDir.empty()) return;
    for (const char* ext : {".png", ".jpg", ".jpeg"}) {
        std::vector<std::string> found;
        zkv::findFiles(mPictureDir, found, 0, ext);
        mPictureFiles.insert(mPictureFiles.end(), found.begin(), found.end());
    }
}

/*
 * Finds the shared library for the configured camera type, resolves its entry points and forwards
 * calls through them. Besides loadDll() itself, realPlay() is the call that starts a load; the
 * others return false until one has succeeded. mLoaded is the gate between threads: loadLocked()
 * fills the pointers under mLoadMutex and raises the flag last, and callers test the flag without
 * the lock before they use a pointer. Nothing here lowers the flag again, so a camera type changed
 * later does not swap the library.
 */
#include "TCameraPlugin.h"

#include "config/TMonitorConfig.h"

#include <ZKQBase.h>
#include <zkvFunctions.h>
#include <zkvReusedMat.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

namespace {
// How often a plug-in that cannot say when a frame comes is asked for one.
constexpr int kPollPauseMs = 15;

// Plug-in file of a camera brand, relative to the plug-in root. Its own dependencies are
// found through its RPATH, so no search path of the process changes.
std::string pluginFile(int cameraType) {
    // A type without a case of its own gets the simulated camera rather than an error.
    switch (cameraType) {
    case CT_AHUA:
        return "Ahua/libMonitorAhua.so";
    case CT_HIK:
        return "hik/libMonitor.so";
    default:
        return "simulate/libmonitorSimulate.so";
    }
}

// Calls a plug-in's entry point; a standard exception escaping it counts as its failure.
template <typename Call> bool guarded(const char* entry, Call&& call) {
    try {
        return call();
    } catch (const std::exception& e) {
        zkv::outPutDebugString(std::string("camera plug-in ") + entry + " threw: ", std::string(e.what()));
        return false;
    }
}
} // namespace

TCameraPlugin::TCameraPlugin()
    : activeCount(0), activeType(0), mLoaded(false), mGetCameraStatus(nullptr), mRealPlay(nullptr),
      mClosePlay(nullptr), mGetImage(nullptr), mSetPlayStreams(nullptr) {}

void TCameraPlugin::setPluginRoot(const std::string& folder) {
    // Matters for a load still to come: once mLoaded is set, loadDll() returns before the root is
    // read again.
    std::lock_guard<std::mutex> lock(mLoadMutex);
    mPluginRoot = folder;
}

std::string TCameraPlugin::pluginRoot() const {
    // Must not lock mLoadMutex: loadLocked() calls this with it held, and one thread may not lock
    // a std::mutex twice.
    return mPluginRoot.empty() ? zkv::extractFilePath(zkv::getExeFileName()) : mPluginRoot;
}

bool TCameraPlugin::isLoaded() const {
    // The acquire pairs with the release store in loadLocked(), so a thread that sees true also
    // sees the pointers written before it.
    return mLoaded.load(std::memory_order_acquire);
}

bool TCameraPlugin::loadDll() {
    // The control thread and the GUI thread may both arrive here first.
    std::lock_guard<std::mutex> lock(mLoadMutex);
    // Tested again under the lock: of two threads arriving together, the second waits, finds the
    // library loaded and leaves the pointers alone.
    if (isLoaded()) return true;
    return loadLocked();
}

// The caller holds mLoadMutex. On failure mLoaded stays false, so the next realPlay() tries again
// with the camera type set by then.
bool TCameraPlugin::loadLocked() {
    const std::string file = pluginRoot() + pluginFile(monitorConfig.globalPara().cameraType);
    mLibrary.setFileName(zkq::str2qstr(file));
    if (!mLibrary.load()) {
        zkv::outPutDebugString("camera plug-in not loaded: " + file + ": ",
                               zkq::qstr2str(mLibrary.errorString()));
        zkv::APPshowMessage("load dll失败", zkv::LK_FAILURE);
        return false;
    }
    mGetCameraStatus = reinterpret_cast<GetCameraStatusFunc>(mLibrary.resolve(kGetCameraStatusName));
    mRealPlay = reinterpret_cast<RealPlayFunc>(mLibrary.resolve(kRealPlayName));
    mClosePlay = reinterpret_cast<ClosePlayFunc>(mLibrary.resolve(kClosePlayName));
    mGetImage = reinterpret_cast<GetImageFunc>(mLibrary.resolve(kGetImageName));
    if (!mGetCameraStatus || !mRealPlay || !mClosePlay || !mGetImage) {
        // Pointers already resolved keep their values here, so callers must go by isLoaded(),
        // never by a required pointer being non-null.
        if (mLibrary.isLoaded()) mLibrary.unload();
        zkv::outPutDebugString("camera plug-in lacks an entry point: " + file);
        zkv::APPshowMessage("load dll函数失败", zkv::LK_FAILURE);
        return false;
    }
    mSetPlayStreams = reinterpret_cast<SetPlayStreamsFunc>(mLibrary.resolve(kSetPlayStreamsName));
    if (!mSetPlayStreams)
        zkv::APPshowMessage("camera plug-in " + file +
                                " plays one stream per camera: detection and pane share it",
                            zkv::LK_NOTICE);
    mWaitImage = reinterpret_cast<WaitImageFunc>(mLibrary.resolve(kWaitImageName));
    if (!mWaitImage)
        zkv::APPshowMessage("camera plug-in " + file + " does not say when a frame comes: detection polls it",
                            zkv::LK_NOTICE);
    zkv::outPutDebugString("camera plug-in loaded: " + file);
    // Has to come before the flag is raised, as hasClips() reads mStartClip as soon as isLoaded()
    // is true.
    resolveClips(file);
    // Other threads test this flag before calling, so the addresses are published first.
    mLoaded.store(true, std::memory_order_release);
    return true;
}

// Optional: all four or none, so a half-made plug-in cannot start a clip it never ends.
void TCameraPlugin::resolveClips(const std::string& file) {
    auto keep = reinterpret_cast<KeepClipPrerollFunc>(mLibrary.resolve(kKeepClipPrerollName));
    auto start = reinterpret_cast<StartClipFunc>(mLibrary.resolve(kStartClipName));
    auto end = reinterpret_cast<EndClipFunc>(mLibrary.resolve(kEndClipName));
    auto repair = reinterpret_cast<RepairClipFunc>(mLibrary.resolve(kRepairClipName));
    if (!keep || !start || !end || !repair) {
        zkv::APPshowMessage("camera plug-in " + file + " records no event clips", zkv::LK_NOTICE);
        return;
    }
    // The four are assigned together, which lets hasClips() test mStartClip alone and vouch for
    // the other three.
    mKeepClipPreroll = keep;
    mStartClip = start;
    mEndClip = end;
    mRepairClip = repair;
}

bool TCameraPlugin::keepClipPreroll(int preSeconds, int index) {
    // False has three causes the caller cannot tell apart: no clip support, a refusal by the
    // plug-in, or an exception that guarded() logged.
    return hasClips() && guarded(kKeepClipPrerollName, [&] { return mKeepClipPreroll(preSeconds, index); });
}

bool TCameraPlugin::startClip(const std::string& path, int preSeconds, int index) {
    return hasClips() && guarded(kStartClipName, [&] { return mStartClip(path.c_str(), preSeconds, index); });
}

bool TCameraPlugin::endClip(int index) {
    return hasClips() && guarded(kEndClipName, [&] { return mEndClip(index); });
}

bool TCameraPlugin::repairClip(const std::string& partPath, const std::string& clipPath, int index) {
    return hasClips() &&
           guarded(kRepairClipName, [&] { return mRepairClip(partPath.c_str(), clipPath.c_str(), index); });
}

bool TCameraPlugin::realPlay(intptr_t windowHandle, int index) {
    // Checked first because index goes straight into the cameraPara array below.
    if (index < 0 || index >= MAX_CAMERA_CNT) {
        zkv::outPutDebugString("realPlay: no camera slot ", index);
        return false;
    }
    // The parameter dialog may change the camera's settings meanwhile.
    const TCameraStartPara c = monitorConfig.cameraPara[index].startPara();
    if (!isLoaded()) loadDll();
    if (!isLoaded()) {
        zkv::APPshowMessage("FLib is not load", zkv::LK_FAILURE);
        return false;
    }
    // The streams are chosen before play starts. A refusal is logged and play goes on regardless.
    if (mSetPlayStreams && !guarded(kSetPlayStreamsName,
                                    [&] { return mSetPlayStreams(index, c.detectStream, c.displayStream); }))
        zkv::outPutDebugString("camera plug-in refused the stream choice of camera ", index + 1);
    // The character pointers passed here belong to the local copy c, so they stay valid for the
    // whole call even if the settings are replaced meanwhile.
    return guarded(kRealPlayName, [&] {
        return mRealPlay(c.account.c_str(), c.password.c_str(), c.ip.c_str(), windowHandle, c.resolution,
                         c.agreementType, index);
    });
}

bool TCameraPlugin::closePlay(int index) {
    return isLoaded() && mClosePlay(index);
}

bool TCameraPlugin::getCameraStatus(int index) {
    return isLoaded() && mGetCameraStatus(index);
}

bool TCameraPlugin::waitForImage(int index, int timeoutMs) {
    if (!isLoaded()) return false;
    if (mWaitImage) return guarded(kWaitImageName, [&] { return mWaitImage(index, timeoutMs); });
    // Sleeps for the shorter of the two times: a timeout of 100 ms gives 15, one of 5 gives 5. The
    // true that follows means "go and ask", not that a frame is there.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, kPollPauseMs)));
    return true;
}

// The result speaks of the camera, not of a frame: with the camera playing but no new image it is
// still true and out is left as it came, so pass an empty Mat to tell the two apart.
bool TCameraPlugin::getImage(cv::Mat& out, int index, long long* arrivalNs) {
    if (!isLoaded() || !mGetCameraStatus(index)) return false;
    zkv::TZKVImage image;
    if (guarded(kGetImageName, [&] { return mGetImage(&image, index); })) {
        cv::Mat frame;
        thread_local cv::Mat copied;
        // The plug-in's pixels are only lent until this copy is done.
        if (zkv::ZKVImage2Mat(&image, frame)) {
            frame.copyTo(zkv::reusedMat(copied));
            // Assigning a cv::Mat shares its pixels, so out and this thread's copied refer to one
            // buffer afterwards.
            out = copied;
        }
        // Written whenever the plug-in delivered an image, even one that could not be converted;
        // otherwise the caller's value stays.
        if (arrivalNs) *arrivalNs = image.arrivalNs;
    }
    return true;
}

#include "vision/TDetecteThread.h"

#include "TDataPaths.h"
#include "camera/TCameraPlugin.h"
#include "config/TMonitorConfig.h"
#include "fleet/TFleetPublisher.h"
#include "ui/TSignalManager.h"
#include "vision/TDetecteManager.h"
#include "vision/TPictureQueue.h"
#include "vision/TVisionSystem.h"

#include <ZKQBase.h>
#include <zkvAliyunOss.h>
#include <zkvFunctions.h>

#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace {
constexpr int kGrabPauseMs = 15;
constexpr int kRedrawPauseMs = 5;
constexpr int kRedrawPasses = 10;
constexpr int kBlindPauseMs = 100; // a blind camera is asked at this pace, cheaply
constexpr int kUploadEvery = 500;
constexpr size_t kKeptLatencies = 4096;
} // namespace

bool findModel(std::string& path) {
    std::vector<std::string> files;
    zkv::findFiles(zkv::extractFilePath(zkv::getExeFileName()) + "models", files, 0, ".onnx");
    if (files.empty()) return false;
    path = files.front();
    zkv::outPutDebugString("load model:", path);
    return true;
}

cv::Rect clipBoxToFrame(const TDetectRes& res, int cols, int rows) {
    // nearbyint rounds halves to even under the default rounding mode.
    const int x = int(std::nearbyint(res.box.x));
    const int y = int(std::nearbyint(res.box.y));
    const int w = int(std::nearbyint(res.box.width));
    const int h = int(std::nearbyint(res.box.height));
    const int left = std::max(x, 0);
    const int top = std::max(y, 0);
    const int right = std::min(x + w, cols);
    const int bottom = std::min(y + h, rows);
    if (right - left <= 0 || bottom - top <= 0) return cv::Rect();
    return cv::Rect(left, top, right - left, bottom - top);
}

TDetecteThread::TDetecteThread() = default;
TDetecteThread::~TDetecteThread() = default;

std::vector<TDetectRes> TDetecteThread::publishedResults() const {
    std::lock_guard<std::mutex> lock(mResMutex);
    return mDetectRes;
}

std::pair<int, int> TDetecteThread::publishedImageSize() const {
    std::lock_guard<std::mutex> lock(mResMutex);
    return {mImgWidth, mImgHeight};
}

void TDetecteThread::publish(std::vector<TDetectRes> results, int width, int height) {
    std::lock_guard<std::mutex> lock(mResMutex);
    mDetectRes = std::move(results);
    mImgWidth = width;
    mImgHeight = height;
}

bool TDetecteThread::prepareDetector() {
    std::string path;
    if (!findModel(path)) {
        zkv::APPshowMessage("find model failed", zkv::LK_FAILURE);
        return false;
    }
    if (!mNet) {
        QMutexLocker lock(&visionSystem.mNetMutex);
        auto net = std::make_unique<ONNX_Net>(path);
        if (!net->isLoaded()) {
            // Not kept: the next start of this camera tries the models folder again.
            zkv::APPshowMessage(cameraName() + " cannot load model " + path + ": " + net->lastError(),
                                zkv::LK_FAILURE);
            return false;
        }
        mNet = std::move(net);
    }
    // A model that loads but refuses the input this size gives is found now, not on every frame.
    std::string error;
    if (mNet->checkInferSize(monitorConfig.inferSize, error)) return true;
    zkv::APPshowMessage(cameraName() + " cannot detect at inferSize " +
                            std::to_string(monitorConfig.inferSize) + ": " + error,
                        zkv::LK_FAILURE);
    return false;
}

std::string TDetecteThread::cameraName() const {
    return "camera" + std::to_string(mCameraIdx + 1);
}

// Nothing leaves this thread: an exception ends neither it nor the process, and the answer
// it leaves behind says "not valid".
void TDetecteThread::run() {
    mCpuNoted = 0; // a new thread's clock starts at zero
    try {
        if (!prepareDetector()) {
            noteCpu();
            return;
        }
        zkv::outPutDebugString("detection started, camera", mCameraIdx + 1);
        // Running rises only after the first completed pass: until then nothing was decided.
        mAnswer.begin(mCameraIdx);
        mClips.begin(mCameraIdx);
        detecteManager.watchPasses();
        mLastFrameAt = std::chrono::steady_clock::now();
        mBlind = false;
        mPictureCheck.reset();
        mRedrawCount = 0;
        if (!cameraPlugin.getCameraStatus(mCameraIdx)) setBlind(true);
        if (visionSystem.mUploadPermission) ossManager.setUploadDir(saveImgDir, "ZKVMonitor");

        while (monitorConfig.cameraPara[mCameraIdx].detectPara().needDetecte && mIsRun)
            guardedPass();
    } catch (const std::exception& e) {
        zkv::APPshowMessage(cameraName() + " detection ended by an error: " + e.what(), zkv::LK_FAILURE);
    } catch (...) {
        zkv::APPshowMessage(cameraName() + " detection ended by an unknown error", zkv::LK_FAILURE);
    }
    noteCpu();
    mAnswer.end();
    mClips.end();
    fleetPublisher.detectionEnded(mCameraIdx);
    publish({}, 0, 0);
    zkv::outPutDebugString("detection stopped, camera", mCameraIdx + 1);
}

void TDetecteThread::guardedPass() {
    try {
        pass();
    } catch (const std::exception& e) {
        passFailed(e.what());
    } catch (...) {
        passFailed("an unknown exception");
    }
    noteCpu();
    const auto now = std::chrono::steady_clock::now();
    mAnswer.noteAlive(now);
    mClips.update(mAnswer.person(), now);
    if (mAnswer.setReason(IR_STALLED, false))
        zkv::APPshowMessage(cameraName() + ": detection passes again", zkv::LK_NOTICE);
}

// One message when failing starts; the answer stays not valid until a pass succeeds.
void TDetecteThread::passFailed(const std::string& cause) {
    if (!(mAnswer.reasons() & IR_FAILED))
        zkv::APPshowMessage(cameraName() + " detection failed: " + cause + "; its answer is not valid",
                            zkv::LK_FAILURE);
    markInvalid(IR_FAILED, true, std::string());
    msleep(kBlindPauseMs); // a failure that repeats frame after frame must not spin a core
}

// Sets or clears a reason; a new one also takes the boxes off the pane.
void TDetecteThread::markInvalid(TInvalidReason reason, bool on, const std::string& why) {
    if (!mAnswer.setReason(reason, on)) return;
    if (!why.empty()) zkv::APPshowMessage(cameraName() + ": " + why, on ? zkv::LK_FAILURE : zkv::LK_NOTICE);
    if (!on) return;
    mRedrawCount = 0;
    publish({}, 0, 0);
    emit signalManager.sigDrawDetecteRes(mCameraIdx);
}

void TDetecteThread::pass() {
    if (mRedrawCount > 0) {
        msleep(kRedrawPauseMs);
        --mRedrawCount;
        emit signalManager.sigDrawDetecteRes(mCameraIdx);
        return;
    }
    msleep(kGrabPauseMs);
    // Waiting for the processor share comes before the grab, so the frame is fresh.
    const bool paced = zkq::waitForCpuShare();
    cv::Mat frame;
    long long arrivalNs = 0;
    const bool playing = cameraPlugin.getImage(frame, mCameraIdx, &arrivalNs);
    if (frame.empty()) {
        noteNoFrame(playing);
        return;
    }
    noteFrame();
    if (!pictureUsable(frame)) return;

    if (++mFrameCount > kUploadEvery) {
        mFrameCount = 0;
        uploadStep(frame);
    }
    const TCameraDetectPara para = monitorConfig.cameraPara[mCameraIdx].detectPara();
    const TGlobalPara global = monitorConfig.globalPara();
    mNet->setConfThresh(para.confThresh);
    mNet->setInferSize(global.inferSize);
    const auto inferStart = std::chrono::steady_clock::now();
    std::vector<TDetectRes> results = mNet->detectImg(frame);
    const auto inferEnd = std::chrono::steady_clock::now();
    if (mNet->lastDetectFailed()) {
        passFailed(mNet->lastError());
        return;
    }
    if (mAnswer.reasons() & IR_FAILED) markInvalid(IR_FAILED, false, "detection works again");

    // Every detection is published and drawn; only persons in the camera's zones count.
    const std::shared_ptr<const TZoneList> zones = para.zones;
    std::vector<const TDetectRes*> counted;
    for (const TDetectRes& res : results)
        if (isCountedPerson(res, *zones, frame.cols, frame.rows)) counted.push_back(&res);
    // The host's answer first; pictures, the overlay and the fleet come after it.
    TFleetPass outcome;
    outcome.camera = mCameraIdx;
    outcome.paced = paced;
    outcome.inferenceMs = std::chrono::duration<double, std::milli>(inferEnd - inferStart).count();
    outcome.person = mAnswer.passDone(!counted.empty(), para.personHoldMs, inferEnd);
    mClips.answered();
    // The clip of this entry starts now, so its enter event names it.
    mClips.update(outcome.person, inferEnd);
    outcome.clipPath = mClips.currentPath();
    ++mInferred;

    const bool savePictures = global.isSaveDetectePic;
    for (const TDetectRes* res : counted) {
        const std::string picture = savePictures ? savePersonPicture(frame, *res) : std::string();
        if (res->score > outcome.bestScore) {
            outcome.bestScore = res->score;
            if (!picture.empty()) outcome.picturePath = picture;
        }
    }
    publish(std::move(results), frame.cols, frame.rows);
    if (!counted.empty())
        mRedrawCount = kRedrawPasses;
    else
        emit signalManager.sigDrawDetecteRes(mCameraIdx);
    fleetPublisher.passDone(std::move(outcome));
    recordFrame(arrivalNs);
}

// A picture that cannot show a person gives no answer: no pass runs on it.
bool TDetecteThread::pictureUsable(const cv::Mat& frame) {
    const TPictureVerdict verdict = mPictureCheck.check(frame, std::chrono::steady_clock::now());
    markInvalid(IR_COVERED, verdict == PV_COVERED,
                verdict == PV_COVERED ? "camera covered or showing nothing; its answer is not valid"
                                      : "the picture shows the scene again");
    markInvalid(IR_FROZEN, verdict == PV_FROZEN,
                verdict == PV_FROZEN ? "picture frozen; its answer is not valid" : "the picture moves again");
    if (verdict == PV_USABLE) return true;
    msleep(kBlindPauseMs);
    return false;
}

void TDetecteThread::noteFrame() {
    mLastFrameAt = std::chrono::steady_clock::now();
    if (mBlind) setBlind(false);
}

void TDetecteThread::noteNoFrame(bool playing) {
    const auto since = std::chrono::steady_clock::now() - mLastFrameAt;
    if (!mBlind && (!playing || since > std::chrono::milliseconds(kBlindAfterMs))) setBlind(true);
    if (mBlind) msleep(kBlindPauseMs);
}

// Blind: running 0, then person 0, as when the thread ends, and no boxes over a dead picture.
void TDetecteThread::setBlind(bool blind) {
    mBlind = blind;
    mPictureCheck.reset();
    markInvalid(IR_NO_PICTURE, blind, std::string());
    if (blind) mClips.cut();
    zkv::outPutDebugString(cameraName() +
                           (blind ? " gives no pictures: its answer is not valid" : " gives pictures again"));
}

void TDetecteThread::noteCpu() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    const long long ns = now.tv_sec * 1000000000LL + now.tv_nsec;
    mCpuNs += ns - mCpuNoted;
    mCpuNoted = ns;
}

void TDetecteThread::recordFrame(long long arrivalNs) {
    if (arrivalNs == 0) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double ms = double(now.tv_sec * 1000000000LL + now.tv_nsec - arrivalNs) / 1e6;
    std::lock_guard<std::mutex> lock(mStatsMutex);
    if (arrivalNs == mLastArrivalNs) ++mStats.repeated;
    mLastArrivalNs = arrivalNs;
    if (mStats.latencyMs.size() >= kKeptLatencies) mStats.latencyMs.erase(mStats.latencyMs.begin());
    mStats.latencyMs.push_back(ms);
}

TDetecteThread::TStats TDetecteThread::stats() const {
    std::lock_guard<std::mutex> lock(mStatsMutex);
    return mStats;
}

// The network was tested once at start, off this thread; until that answer is in, no sample.
void TDetecteThread::uploadStep(const cv::Mat& frame) {
    if (!visionSystem.mUploadPermission || !netWorkStatus.tested || netWorkStatus.result == 0) return;
    const std::string path = saveImgDir + "/" + zkv::getCurrentTime(2) + ".jpg";
    zkv::outPutDebugString("保存图片", path);
    pictureQueue.post(path, frame, mUploadWrites);
}

std::string TDetecteThread::savePersonPicture(const cv::Mat& frame, const TDetectRes& res) {
    const std::string path = monitorDir + "/camera" + std::to_string(mCameraIdx + 1) + "/" +
                             zkv::getCurrentTime(1) + "_s" + zkv::doubleToStr(res.score, 2) + ".jpg";
    zkv::outPutDebugString(path);
    const cv::Rect box = clipBoxToFrame(res, frame.cols, frame.rows);
    if (box.empty() || !pictureQueue.post(path, frame(box), mPersonWrites)) return std::string();
    return path;
}

#include "vision/TDetecteThread.h"

#include "TDataPaths.h"
#include "camera/TCameraPlugin.h"
#include "config/TMonitorConfig.h"
#include "fleet/TFleetPublisher.h"
#include "ui/TSignalManager.h"
#include "vision/TPictureWriter.h"
#include "vision/TVisionSystem.h"

#include <ZKQBase.h>
#include <NetworkCheck.h>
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
    QMutexLocker lock(&mResMutex);
    return mDetectRes;
}

std::pair<int, int> TDetecteThread::publishedImageSize() const {
    QMutexLocker lock(&mResMutex);
    return {mImgWidth, mImgHeight};
}

void TDetecteThread::publish(std::vector<TDetectRes> results, int width, int height) {
    QMutexLocker lock(&mResMutex);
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
    if (mNet) return true;
    QMutexLocker lock(&visionSystem.mNetMutex);
    auto net = std::make_unique<ONNX_Net>(path);
    if (!net->isLoaded()) {
        // Not kept: the next start of this camera tries the models folder again.
        zkv::APPshowMessage("camera" + std::to_string(mCameraIdx + 1) + " cannot load model " + path + ": " +
                                net->lastError(),
                            zkv::LK_FAILURE);
        return false;
    }
    mNet = std::move(net);
    return true;
}

void TDetecteThread::run() {
    if (!prepareDetector()) return;
    zkv::outPutDebugString("detection started, camera", mCameraIdx + 1);
    // Running only once the camera plays: a camera that is away has no valid answer.
    mLastFrameAt = std::chrono::steady_clock::now();
    mBlind = false;
    if (cameraPlugin.getCameraStatus(mCameraIdx))
        visionSystem.setCameraRunning(mCameraIdx, true);
    else
        setBlind(true);
    if (visionSystem.mUploadPermission) ossManager.setUploadDir(saveImgDir, "ZKVMonitor");

    while (monitorConfig.cameraPara[mCameraIdx].detectPara().needDetecte && mIsRun)
        pass();

    visionSystem.setCameraRunning(mCameraIdx, false);
    fleetPublisher.detectionEnded(mCameraIdx);
    publish({}, 0, 0);
    zkv::outPutDebugString("detection stopped, camera", mCameraIdx + 1);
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
    zkq::waitForCpuShare();
    cv::Mat frame;
    long long arrivalNs = 0;
    const bool playing = cameraPlugin.getImage(frame, mCameraIdx, &arrivalNs);
    if (frame.empty()) {
        noteNoFrame(playing);
        return;
    }
    noteFrame();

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
    TFleetPass outcome;
    outcome.camera = mCameraIdx;
    outcome.inferenceMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inferStart).count();
    ++mInferred;

    publish(results, frame.cols, frame.rows);

    // Every detection is published and drawn; only persons in the camera's zones count.
    const bool savePictures = global.isSaveDetectePic;
    const std::shared_ptr<const TZoneList> zones = para.zones;
    for (const TDetectRes& res : results) {
        if (!isCountedPerson(res, *zones, frame.cols, frame.rows)) continue;
        const std::string picture = savePictures ? savePersonPicture(frame, res) : std::string();
        if (!outcome.person || res.score > outcome.bestScore) {
            outcome.bestScore = res.score;
            if (!picture.empty()) outcome.picturePath = picture;
        }
        outcome.person = true;
    }
    const bool person = outcome.person;

    if (person)
        mRedrawCount = kRedrawPasses;
    else
        emit signalManager.sigDrawDetecteRes(mCameraIdx);
    visionSystem.setCameraState(mCameraIdx, person);
    fleetPublisher.passDone(std::move(outcome));
    recordFrame(arrivalNs);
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
    visionSystem.setCameraRunning(mCameraIdx, !blind);
    fleetPublisher.cameraOnline(mCameraIdx, !blind);
    if (blind) {
        mRedrawCount = 0;
        publish({}, 0, 0);
        emit signalManager.sigDrawDetecteRes(mCameraIdx);
    }
    zkv::outPutDebugString("camera" + std::to_string(mCameraIdx + 1) +
                           (blind ? " gives no pictures: its answer is not valid" : " gives pictures again"));
}

void TDetecteThread::recordFrame(long long arrivalNs) {
    if (arrivalNs == 0) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double ms = double(now.tv_sec * 1000000000LL + now.tv_nsec - arrivalNs) / 1e6;
    QMutexLocker lock(&mStatsMutex);
    if (arrivalNs == mLastArrivalNs) ++mStats.repeated;
    mLastArrivalNs = arrivalNs;
    if (mStats.latencyMs.size() >= kKeptLatencies) mStats.latencyMs.erase(mStats.latencyMs.begin());
    mStats.latencyMs.push_back(ms);
}

TDetecteThread::TStats TDetecteThread::stats() const {
    QMutexLocker lock(&mStatsMutex);
    return mStats;
}

void TDetecteThread::uploadStep(const cv::Mat& frame) {
    if (!netWorkStatus.tested) {
        netWorkStatus.result = checkNetwork();
        netWorkStatus.tested = true;
        return;
    }
    if (netWorkStatus.result == 0 || !visionSystem.mUploadPermission) return;
    const std::string path = saveImgDir + "/" + zkv::getCurrentTime(2) + ".jpg";
    zkv::outPutDebugString("保存图片", path);
    mUploadWrites.write(path, frame);
}

std::string TDetecteThread::savePersonPicture(const cv::Mat& frame, const TDetectRes& res) {
    const std::string path = monitorDir + "/camera" + std::to_string(mCameraIdx + 1) + "/" +
                             zkv::getCurrentTime(1) + "_s" + zkv::doubleToStr(res.score, 2) + ".jpg";
    zkv::outPutDebugString(path);
    const cv::Rect box = clipBoxToFrame(res, frame.cols, frame.rows);
    if (box.empty()) return std::string();
    return mPersonWrites.write(path, frame(box));
}

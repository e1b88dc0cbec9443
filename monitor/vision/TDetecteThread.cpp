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
// Longest wait for a new frame: the stop flag, the blind rule and clips are looked at this often.
constexpr int kFrameWaitMs = 100;
constexpr int kFailedPauseMs = 100; // a failure that repeats frame after frame must not spin a core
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

TDetecteThread::TDetecteThread()
    : mOverlayStep([this](const TOverlayBoxes& boxes) { showBoxes(boxes); }),
      mPictureStep(
          pictureQueue, [this] { return monitorDir + "/" + cameraName(); },
          [] { return monitorConfig.globalPara().isSaveDetectePic; }),
      mClipStep(mClips), mFleetStep(fleetPublisher), mConsumers{&mAnswer, &mOverlayStep, &mPictureStep,
                                                                &mClipStep, &mFleetStep} {}
TDetecteThread::~TDetecteThread() = default;

std::vector<TDetectRes> TDetecteThread::publishedResults() const {
    std::lock_guard<std::mutex> lock(mResMutex);
    return mDetectRes;
}

std::pair<int, int> TDetecteThread::publishedImageSize() const {
    std::lock_guard<std::mutex> lock(mResMutex);
    return {mImgWidth, mImgHeight};
}

void TDetecteThread::publish(const TOverlayBoxes& boxes) {
    std::lock_guard<std::mutex> lock(mResMutex);
    mDetectRes = boxes.results;
    mImgWidth = boxes.width;
    mImgHeight = boxes.height;
}

// Kept for readers that ask, and sent to the pane with the signal.
void TDetecteThread::showBoxes(const TOverlayBoxes& boxes) {
    publish(boxes);
    emit signalManager.sigDrawDetecteRes(mCameraIdx, boxes);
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
        mScene.reset();
        mStill = true;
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
    showBoxes({});
    // The counts since the process started show how much the unchanged pictures saved.
    zkv::outPutDebugString("detection stopped, camera " + std::to_string(mCameraIdx + 1) + ": " +
                           std::to_string(mDecidedCount.load()) + " decisions, " +
                           std::to_string(mInferred.load()) + " of them with the detector run");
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
}

// One message when failing starts; the answer stays not valid until a pass succeeds.
void TDetecteThread::passFailed(const std::string& cause) {
    if (!(mAnswer.reasons() & IR_FAILED))
        zkv::APPshowMessage(cameraName() + " detection failed: " + cause + "; its answer is not valid",
                            zkv::LK_FAILURE);
    markInvalid(IR_FAILED, true, std::string());
    msleep(kFailedPauseMs);
}

// Sets or clears a reason; a new one also takes the boxes off the pane, and the next frame
// is decided afresh.
void TDetecteThread::markInvalid(TInvalidReason reason, bool on, const std::string& why) {
    if (!mAnswer.setReason(reason, on)) return;
    if (!why.empty()) zkv::APPshowMessage(cameraName() + ": " + why, on ? zkv::LK_FAILURE : zkv::LK_NOTICE);
    if (!on) return;
    mScene.reset();
    mStill = true;
    showBoxes({});
}

// grab -> check -> detect (or keep) -> zones -> answer -> consumers.
void TDetecteThread::pass() {
    // Each frame is taken as it comes; the wait is bounded so that a camera that stopped
    // sending is noticed.
    if (!cameraPlugin.waitForImage(mCameraIdx, kFrameWaitMs)) {
        noteNoFrame(cameraPlugin.getCameraStatus(mCameraIdx));
        return;
    }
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
    TPassResult result;
    result.camera = mCameraIdx;
    result.personHoldMs = para.personHoldMs;
    const std::optional<zkq::TCpuPriority> priority =
        passPriority(mScene.changed(frame, para.zones), monitorConfig.globalPara().fullPassMs);
    if (priority) {
        if (!detect(frame, arrivalNs, para, *priority, result)) return;
    } else {
        keepDecision(result);
    }
    result.arrivalNs = arrivalNs;
    result.decidedAt = std::chrono::steady_clock::now();
    if (mAnswer.setReason(IR_STALLED, false))
        zkv::APPshowMessage(cameraName() + ": detection passes again", zkv::LK_NOTICE);
    for (TPassConsumer* consumer : mConsumers)
        consumer->take(result);
    ++mDecidedCount;
    recordFrame(arrivalNs);
}

// A picture that changed is answered at once, the first change after a still spell (someone
// walks in) before all else. A still picture's routine pass runs when the share allows it
// without a wait, so that it never holds back the answer to a picture that changes meanwhile;
// once a whole period late, it runs whatever the share says. None: the decision is kept.
std::optional<zkq::TCpuPriority> TDetecteThread::passPriority(bool changed, int fullPassMs) {
    const bool wasStill = mStill;
    mStill = !changed;
    if (changed) return wasStill ? zkq::CP_FIRST : zkq::CP_URGENT;
    const auto since = std::chrono::steady_clock::now() - mLastFullPass;
    const auto period = std::chrono::milliseconds(fullPassMs);
    if (since >= 2 * period) return zkq::CP_URGENT;
    if (since >= period && zkq::hasCpuShare()) return zkq::CP_ROUTINE;
    return std::nullopt;
}

// The detector runs on the newest frame: one that came while the processor share held the
// pass back replaces the one taken before.
bool TDetecteThread::detect(cv::Mat& frame, long long& arrivalNs, const TCameraDetectPara& para,
                            zkq::TCpuPriority priority, TPassResult& result) {
    result.paced = zkq::waitForCpuShare(priority);
    cv::Mat newer;
    long long newerNs = 0;
    cameraPlugin.getImage(newer, mCameraIdx, &newerNs);
    if (!newer.empty()) {
        frame = newer;
        arrivalNs = newerNs;
        mScene.changed(frame, para.zones);
    }
    mNet->setConfThresh(para.confThresh);
    mNet->setInferSize(monitorConfig.globalPara().inferSize);
    const auto inferStart = std::chrono::steady_clock::now();
    std::vector<TDetectRes> results = mNet->detectImg(frame);
    const auto inferEnd = std::chrono::steady_clock::now();
    if (mNet->lastDetectFailed()) {
        passFailed(mNet->lastError());
        return false;
    }
    if (mAnswer.reasons() & IR_FAILED) markInvalid(IR_FAILED, false, "detection works again");

    // Every detection is drawn; only persons in the camera's zones count.
    TDecision decision;
    decision.boxes = TOverlayBoxes{std::move(results), frame.cols, frame.rows};
    for (size_t i = 0; i < decision.boxes.results.size(); ++i) {
        const TDetectRes& res = decision.boxes.results[i];
        if (!isCountedPerson(res, *para.zones, frame.cols, frame.rows)) continue;
        decision.counted.push_back(i);
        decision.bestScore = std::max(decision.bestScore, double(res.score));
    }
    mDecision = std::move(decision);
    mScene.decided();
    mLastFullPass = inferEnd;
    ++mInferred;
    keepDecision(result);
    result.inferred = true;
    result.inferenceMs = std::chrono::duration<double, std::milli>(inferEnd - inferStart).count();
    result.frame = frame;
    return true;
}

void TDetecteThread::keepDecision(TPassResult& result) const {
    result.boxes = mDecision.boxes;
    result.counted = mDecision.counted;
    result.personSeen = !mDecision.counted.empty();
    result.bestScore = mDecision.bestScore;
    result.inferred = false;
}

// A picture that cannot show a person gives no answer: no pass runs on it.
bool TDetecteThread::pictureUsable(const cv::Mat& frame) {
    const TPictureVerdict verdict = mPictureCheck.check(frame, std::chrono::steady_clock::now());
    markInvalid(IR_COVERED, verdict == PV_COVERED,
                verdict == PV_COVERED ? "camera covered or showing nothing; its answer is not valid"
                                      : "the picture shows the scene again");
    markInvalid(IR_FROZEN, verdict == PV_FROZEN,
                verdict == PV_FROZEN ? "picture frozen; its answer is not valid" : "the picture moves again");
    return verdict == PV_USABLE;
}

void TDetecteThread::noteFrame() {
    mLastFrameAt = std::chrono::steady_clock::now();
    if (mBlind) setBlind(false);
}

void TDetecteThread::noteNoFrame(bool playing) {
    const auto since = std::chrono::steady_clock::now() - mLastFrameAt;
    if (!mBlind && (!playing || since > std::chrono::milliseconds(kBlindAfterMs))) setBlind(true);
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

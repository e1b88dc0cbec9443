#pragma once

#include "clips/TCameraClips.h"
#include "config/TMonitorConfig.h"
#include "health/TCameraAnswer.h"
#include "health/TPictureCheck.h"
#include "vision/TPassSteps.h"
#include "vision/TPictureWriter.h"
#include "vision/TSceneChange.h"

#include <InferKit.h>
#include <ZKQBase.h>

#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// Takes each frame of one camera as it comes, detects persons unless the picture is the one
// last decided on, and hands the pass's result to its consumers: the host's status block
// first, then the overlay, person pictures, clips and the fleet output.
class TDetecteThread : public QThread {
public:
    TDetecteThread();
    ~TDetecteThread() override;

    std::atomic<bool> mIsRun{true};
    std::unique_ptr<ONNX_Net> mNet; // lives as long as the thread object
    int mCameraIdx = 0;
    std::vector<TDetectRes> mDetectRes;
    int mImgWidth = 0;
    int mImgHeight = 0;
    int mFrameCount = 0;

    // The last published results and the size of their frame, taken together.
    std::vector<TDetectRes> publishedResults() const;
    std::pair<int, int> publishedImageSize() const;

    // True while the camera gives no pictures: not playing, or no new frame for kBlindAfterMs.
    // The running byte is 0 and no results are published meanwhile.
    bool isBlind() const { return mBlind.load(); }
    static constexpr int kBlindAfterMs = 3000;

    // What this camera tells the host, and why it is not valid now.
    TCameraAnswer mAnswer;

    // Frames this thread ran the detector on since the process started.
    long long inferredFrames() const { return mInferred.load(); }
    // Passes that decided an answer, with or without running the detector.
    long long decidedFrames() const { return mDecidedCount.load(); }
    // Processor time this thread spent in all its runs, model loading included, as noted
    // after each pass.
    double cpuSeconds() const { return double(mCpuNs.load()) * 1e-9; }

    // What the pipeline benchmark reads: frames inferred that had been inferred before, and
    // recent times from a frame's arrival in the plug-in to its status write.
    struct TStats {
        long long repeated = 0;
        std::vector<double> latencyMs;
    };
    TStats stats() const;

protected:
    void run() override;

private:
    // What the last full pass decided, kept while the picture does not change.
    struct TDecision {
        TOverlayBoxes boxes;
        std::vector<size_t> counted;
        double bestScore = 0;
    };

    bool prepareDetector();
    void guardedPass();
    void pass();
    bool detect(cv::Mat& frame, long long& arrivalNs, const TCameraDetectPara& para,
                zkq::TCpuPriority priority, TPassResult& result);
    void keepDecision(TPassResult& result) const;
    std::optional<zkq::TCpuPriority> passPriority(bool changed, int fullPassMs);
    void passFailed(const std::string& cause);
    bool pictureUsable(const cv::Mat& frame);
    void markInvalid(TInvalidReason reason, bool on, const std::string& why);
    void uploadStep(const cv::Mat& frame);
    void publish(const TOverlayBoxes& boxes);
    void showBoxes(const TOverlayBoxes& boxes);

    void recordFrame(long long arrivalNs);
    void noteFrame();
    void noteNoFrame(bool playing);
    void setBlind(bool blind);
    void noteCpu();
    std::string cameraName() const;

    // std::mutex, not QMutex: ThreadSanitizer sees its locking.
    mutable std::mutex mResMutex; // readers copy what this thread replaces
    std::atomic<long long> mInferred{0};
    std::atomic<long long> mDecidedCount{0};
    std::atomic<long long> mCpuNs{0};
    long long mCpuNoted = 0; // this run's thread clock when last added to mCpuNs
    std::shared_ptr<TWriteFailureLog> mUploadWrites = std::make_shared<TWriteFailureLog>("upload sample");
    mutable std::mutex mStatsMutex;
    TStats mStats;
    long long mLastArrivalNs = 0;
    std::atomic<bool> mBlind{false};
    std::chrono::steady_clock::time_point mLastFrameAt;
    TPictureCheck mPictureCheck;
    TSceneChange mScene;
    TDecision mDecision;
    bool mStill = true; // the last frame kept the decision before it
    std::chrono::steady_clock::time_point mLastFullPass;
    TCameraClips mClips;
    TOverlayStep mOverlayStep;
    TPersonPictureStep mPictureStep;
    TClipStep mClipStep;
    TFleetStep mFleetStep;
    // In order: the host's answer before anything slower.
    std::vector<TPassConsumer*> mConsumers;
};

// Converts the box to whole pixels (halves to even) and clips it to the frame; an empty
// rectangle when nothing of it lies inside.
cv::Rect clipBoxToFrame(const TDetectRes& res, int cols, int rows);
// Looks for the first model file in models/ beside the executable.
bool findModel(std::string& path);

#pragma once
// The steps a pass result goes through after the status block, each handed what it works with.

#include "clips/TCameraClips.h"
#include "vision/TPassResult.h"
#include "vision/TPictureWriter.h"

#include <functional>
#include <memory>
#include <string>

class TFleetPublisher;
class TPictureQueue;

// The pane's overlay: the boxes go with the signal, by value.
class TOverlayStep : public TPassConsumer {
public:
    using Show = std::function<void(const TOverlayBoxes&)>;
    explicit TOverlayStep(Show show) : mShow(std::move(show)) {}
    void take(TPassResult& pass) override;

private:
    Show mShow;
};

// A picture of each counted person the detector found, when pictures are saved.
class TPersonPictureStep : public TPassConsumer {
public:
    // folder() gives the camera's picture folder as it is at the time of the pass.
    TPersonPictureStep(TPictureQueue& queue, std::function<std::string()> folder,
                       std::function<bool()> enabled);
    void take(TPassResult& pass) override;

private:
    std::string save(const cv::Mat& frame, const TDetectRes& res);

    TPictureQueue& mQueue;
    std::function<std::string()> mFolder;
    std::function<bool()> mEnabled;
    std::shared_ptr<TWriteFailureLog> mWrites = std::make_shared<TWriteFailureLog>("person picture");
};

// Event clips follow the held answer.
class TClipStep : public TPassConsumer {
public:
    explicit TClipStep(TCameraClips& clips) : mClips(clips) {}
    void take(TPassResult& pass) override;

private:
    TCameraClips& mClips;
};

// The fleet output hears of every decision.
class TFleetStep : public TPassConsumer {
public:
    explicit TFleetStep(TFleetPublisher& publisher) : mPublisher(publisher) {}
    void take(TPassResult& pass) override;

private:
    TFleetPublisher& mPublisher;
};

/*
 * Turns a decided pass into its effects: drawn boxes, person pictures, event clips and a fleet
 * report. The steps pass data along inside the TPassResult: pictures and clips fill in the paths
 * that the fleet step reads, so it has to run after both. A kept decision skips drawing and
 * pictures but still reaches clips and the fleet.
 */
#include "vision/TPassSteps.h"

#include "fleet/TFleetPublisher.h"
#include "vision/TDetecteThread.h"
#include "vision/TPictureQueue.h"

#include <zkvFunctions.h>

void TOverlayStep::take(TPassResult& pass) {
    // A kept decision draws what is drawn already.
    if (pass.inferred) mShow(pass.boxes);
}

TPersonPictureStep::TPersonPictureStep(TPictureQueue& queue, std::function<std::string()> folder,
                                       std::function<bool()> enabled)
    : mQueue(queue), mFolder(std::move(folder)), mEnabled(std::move(enabled)) {}

// The best scoring person's picture names the event.
void TPersonPictureStep::take(TPassResult& pass) {
    if (!pass.inferred || pass.counted.empty() || !mEnabled()) return;
    double best = -1;
    for (size_t index : pass.counted) {
        const TDetectRes& res = pass.boxes.results[index];
        const std::string picture = save(pass.frame, res);
        if (res.score > best) {
            best = res.score;
            // With scores 0.6 then 0.9 the second picture's path wins; if that one cannot be
            // queued, the path of the 0.6 picture stays.
            if (!picture.empty()) pass.picturePath = picture;
        }
    }
}

std::string TPersonPictureStep::save(const cv::Mat& frame, const TDetectRes& res) {
    const std::string path =
        mFolder() + "/" + zkv::getCurrentTime(1) + "_s" + zkv::doubleToStr(res.score, 2) + ".jpg";
    zkv::outPutDebugString(path);
    const cv::Rect box = clipBoxToFrame(res, frame.cols, frame.rows);
    // A box wholly outside the frame gives no picture. The path is returned once the picture is
    // queued, before it is written.
    if (box.empty() || !mQueue.post(path, frame(box), mWrites)) return std::string();
    return path;
}

void TClipStep::take(TPassResult& pass) {
    mClips.answered();
    // The clip of this entry starts now, so its enter event names it.
    mClips.update(pass.person, pass.decidedAt);
    pass.clipPath = mClips.currentPath();
}

void TFleetStep::take(TPassResult& pass) {
    TFleetPass outcome;
    outcome.camera = pass.camera;
    outcome.person = pass.person;
    outcome.bestScore = pass.bestScore;
    outcome.picturePath = pass.picturePath;
    outcome.clipPath = pass.clipPath;
    outcome.inferenceMs = pass.inferenceMs;
    outcome.paced = pass.paced;
    mPublisher.passDone(std::move(outcome));
}

/*
 * Answers questions about single cameras from what their detection threads publish, gathers
 * processor times for the share check, and ends all threads together. A query for an index out of
 * range or a thread that is not running gets an empty, zero or false answer instead of old data.
 */
#include "vision/TDetecteManager.h"

#include "TShutdownWatch.h"

#include <ZKQBase.h>
#include <zkvFunctions.h>

#include <ctime>
#include <unistd.h>

TDetecteManager::TDetecteManager() : mDecodeShare(kCpuSharePercent, zkq::processorCount()) {}

TDetecteManager::~TDetecteManager() {
    stopAll();
}

std::vector<TDetectRes> TDetecteManager::getDetectResults(int index) const {
    if (index < 0 || index >= MAX_CAMERA_CNT || !mDetecteThreads[index].isRunning()) return {};
    return mDetecteThreads[index].publishedResults();
}

std::pair<int, int> TDetecteManager::getImageSize(int index) const {
    if (index < 0 || index >= MAX_CAMERA_CNT || !mDetecteThreads[index].isRunning()) return {0, 0};
    return mDetecteThreads[index].publishedImageSize();
}

bool TDetecteManager::isCameraBlind(int index) const {
    if (index < 0 || index >= MAX_CAMERA_CNT || !mDetecteThreads[index].isRunning()) return false;
    return mDetecteThreads[index].isBlind();
}

unsigned TDetecteManager::pictureProblems(int index) const {
    if (index < 0 || index >= MAX_CAMERA_CNT || !mDetecteThreads[index].isRunning()) return 0;
    // The mask drops the other reasons, such as a failed pass or no picture at all.
    return mDetecteThreads[index].mAnswer.reasons() & (IR_COVERED | IR_FROZEN);
}

void TDetecteManager::weighDecoding() {
    TCpuSample sample;
    sample.wallSeconds = zkq::clockSeconds(CLOCK_MONOTONIC);
    sample.processCpuSeconds = zkq::shareCpuSeconds();
    // Summed over all cameras, so that detection can be told apart from the rest of the process's
    // processor time.
    for (const TDetecteThread& t : mDetecteThreads)
        sample.detectionCpuSeconds += t.cpuSeconds();
    const std::string message = mDecodeShare.sample(sample);
    if (!message.empty())
        zkv::APPshowMessage(message, mDecodeShare.over() ? zkv::LK_FAILURE : zkv::LK_NOTICE);
}

void TDetecteManager::watchPasses() {
    std::vector<TCameraAnswer*> answers;
    // The pointers lead into this object's own array, so they stay valid as long as the manager
    // lives.
    for (TDetecteThread& t : mDetecteThreads)
        answers.push_back(&t.mAnswer);
    mWatchdog.start(std::move(answers));
}

// Threads are asked to finish their pass rather than terminated: terminating one inside
// the detector or an allocator can leave a lock held and hang the exit. All are told first,
// so they end side by side.
void TDetecteManager::stopAll() {
    for (TSaveImgThread& t : mSaveImgThreads)
        t.mIsRun = false;
    // A detection thread reads the flag between passes, so a pass under way still completes.
    for (TDetecteThread& t : mDetecteThreads)
        t.mIsRun = false;
    for (int i = 0; i < MAX_CAMERA_CNT; ++i) {
        // Named before the waits, because a thread that hangs holds this loop at that camera. For
        // a thread that never started, wait() returns at once.
        shutdownwatch::step("camera" + std::to_string(i + 1) + ", whose threads did not stop");
        mSaveImgThreads[i].wait();
        mDetecteThreads[i].wait();
    }
    // Last, so that passes still finishing during the waits remain watched.
    mWatchdog.stop();
}

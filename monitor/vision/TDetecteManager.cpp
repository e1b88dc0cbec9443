#include "vision/TDetecteManager.h"

TDetecteManager::TDetecteManager() = default;

TDetecteManager::~TDetecteManager() { stopAll(); }

std::vector<TDetectRes> TDetecteManager::getDetectResults(int index) const {
    if (index < 0 || index >= MAX_CAMERA_CNT || !mDetecteThreads[index].isRunning()) return {};
    return mDetecteThreads[index].publishedResults();
}

std::pair<int, int> TDetecteManager::getImageSize(int index) const {
    if (index < 0 || index >= MAX_CAMERA_CNT || !mDetecteThreads[index].isRunning()) return {0, 0};
    return mDetecteThreads[index].publishedImageSize();
}

// Threads are asked to finish their pass rather than terminated: terminating one inside
// the detector or an allocator can leave a lock held and hang the exit.
void TDetecteManager::stopAll() {
    for (TSaveImgThread& t : mSaveImgThreads) {
        t.mIsRun = false;
        t.wait();
    }
    for (TDetecteThread& t : mDetecteThreads) {
        t.mIsRun = false;
        t.wait();
    }
}

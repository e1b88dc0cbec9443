#pragma once

#include "config/TMonitorConfig.h"
#include "health/TDecodeShare.h"
#include "health/TPassWatchdog.h"
#include "vision/TDetecteThread.h"
#include "vision/TSaveImgThread.h"

#include <QObject>

#include <string>
#include <utility>
#include <vector>

// The processor share of the whole process, in per cent of all processors.
constexpr int kCpuSharePercent = 30;

// Owns the detection and saving threads of the four cameras for the whole run.
class TDetecteManager : public QObject {
public:
    TDetecteManager();
    ~TDetecteManager() override;

    TDetecteThread mDetecteThreads[MAX_CAMERA_CNT];
    TSaveImgThread mSaveImgThreads[MAX_CAMERA_CNT];

    std::vector<TDetectRes> getDetectResults(int index) const;
    std::pair<int, int> getImageSize(int index) const;
    // True while camera index's detection runs and gets no pictures.
    bool isCameraBlind(int index) const;
    // IR_COVERED and IR_FROZEN of camera index: why its picture gives no answer although it plays.
    unsigned pictureProblems(int index) const;
    // Starts the watch over the detection passes, once.
    void watchPasses();
    // Clears the run flags and waits for every thread still running.
    void stopAll();
    // Polled from the GUI thread: tells the user when the work besides detection (decoding)
    // alone takes more than the processor share.
    void weighDecoding();

private:
    TPassWatchdog mWatchdog;
    TDecodeShare mDecodeShare;
};

extern TDetecteManager detecteManager;

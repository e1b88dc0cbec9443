#include "vision/TSaveImgThread.h"

#include "TDataPaths.h"
#include "camera/TCameraPlugin.h"
#include "config/TMonitorConfig.h"
#include "vision/TPictureWriter.h"

#include <ZKQBase.h>
#include <zkvFunctions.h>
#include <zkvOs.h>

#include <opencv2/core.hpp>

namespace {
constexpr int kNoFramePauseMs = 10;     // a new frame comes within one frame time
constexpr int kNotPlayingPauseMs = 200; // a camera that is away
} // namespace

std::string TSaveImgNamer::nextName(const std::string& timeText) {
    if (timeText != mLastTime) {
        mLastTime = timeText;
        mRepeat = 0;
        return timeText + ".jpg";
    }
    return timeText + "_" + zkv::intToStr(mRepeat++) + ".jpg";
}

void TSaveImgThread::run() {
    const std::string folder = monitorDir + "/picture/";
    zkv::APPshowMessage("保存图片的文件夹:" + folder, zkv::LK_NOTICE);
    zkvos::createDirectory(monitorDir + "/picture");

    TSaveImgNamer namer;
    TWriteFailureLog failures("camera" + std::to_string(mCameraIdx + 1) + " saved picture");
    while (mIsRun) {
        const TCameraDetectPara para = monitorConfig.cameraPara[mCameraIdx].detectPara();
        if (!para.needSaveImg) break;
        if (!mIsRun.pause(para.saveImgDelayTime)) break;
        zkq::waitForCpuShare();
        cv::Mat frame;
        const bool playing = cameraPlugin.getImage(frame, mCameraIdx);
        if (frame.empty()) {
            // With no delay set, asking again at once would spin a core until the next frame.
            mIsRun.pause(playing ? kNoFramePauseMs : kNotPlayingPauseMs);
            continue;
        }
        failures.write(folder + namer.nextName(zkv::getCurrentTime(2)), frame);
    }
}

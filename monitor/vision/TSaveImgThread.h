#pragma once

#include "vision/TRunFlag.h"

#include <QThread>

#include <string>

// Saves the frames of one camera as JPEG files at the camera's pace.
class TSaveImgThread : public QThread {
public:
    TRunFlag mIsRun; // clearing it also ends the saving delay
    int mCameraIdx = 0;

protected:
    void run() override;
};

// Names frames saved within one time text t.jpg, t_0.jpg, t_1.jpg, ...
class TSaveImgNamer {
public:
    std::string nextName(const std::string& timeText);

private:
    std::string mLastTime;
    int mRepeat = 0;
};

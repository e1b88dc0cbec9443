#pragma once
// A camera plug-in loaded straight from its file, for tests that call its entry points
// without the monitor's loader.

#include <cameraPluginApi.h>
#include <zkvFunctions.h>

#include <QElapsedTimer>
#include <QLibrary>
#include <QThread>

#include <opencv2/core.hpp>

#include <functional>

class TPluginLibrary {
public:
    bool load(const QString& file) {
        mLibrary.setFileName(file);
        if (!mLibrary.load()) return false;
        getCameraStatus = reinterpret_cast<GetCameraStatusFunc>(mLibrary.resolve(kGetCameraStatusName));
        realPlay = reinterpret_cast<RealPlayFunc>(mLibrary.resolve(kRealPlayName));
        closePlay = reinterpret_cast<ClosePlayFunc>(mLibrary.resolve(kClosePlayName));
        getImage = reinterpret_cast<GetImageFunc>(mLibrary.resolve(kGetImageName));
        setPlayStreams = reinterpret_cast<SetPlayStreamsFunc>(mLibrary.resolve(kSetPlayStreamsName));
        return getCameraStatus && realPlay && closePlay && getImage;
    }
    QString errorString() const { return mLibrary.errorString(); }

    // A deep copy of the next new frame of camera index, or an empty matrix.
    cv::Mat takeFrame(int index) const {
        zkv::TZKVImage image;
        cv::Mat frame;
        if (getImage(&image, index)) zkv::ZKVImage2Mat(&image, frame);
        return frame.clone();
    }

    // Polls camera index every 15 ms (as the detection thread does) for ms milliseconds;
    // returns the number of new frames and hands each to onFrame.
    int collectFrames(int index, int ms, const std::function<void(const cv::Mat&)>& onFrame = {}) const {
        int count = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            cv::Mat frame = takeFrame(index);
            if (!frame.empty()) {
                ++count;
                if (onFrame) onFrame(frame);
            }
            QThread::msleep(15);
        }
        return count;
    }

    // Waits up to ms milliseconds for a new frame of camera index, lent as getImage lends it.
    bool waitForImage(int index, zkv::TZKVImage* image, int ms) const {
        QElapsedTimer clock;
        clock.start();
        while (!getImage(image, index)) {
            if (clock.elapsed() > ms) return false;
            QThread::msleep(5);
        }
        return true;
    }

    // Waits up to ms milliseconds for status to become want.
    bool waitForStatus(int index, bool want, int ms) const {
        QElapsedTimer clock;
        clock.start();
        while (getCameraStatus(index) != want && clock.elapsed() < ms)
            QThread::msleep(50);
        return getCameraStatus(index) == want;
    }

    GetCameraStatusFunc getCameraStatus = nullptr;
    RealPlayFunc realPlay = nullptr;
    ClosePlayFunc closePlay = nullptr;
    GetImageFunc getImage = nullptr;
    SetPlayStreamsFunc setPlayStreams = nullptr; // optional

private:
    QLibrary mLibrary;
};

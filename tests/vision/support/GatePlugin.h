#pragma once
// Points the loader at the gate plug-in and reaches its test controls.

#include "camera/TCameraPlugin.h"

#include <QCoreApplication>
#include <QLibrary>

#include <opencv2/core.hpp>

#include <cstdint>

class GatePlugin {
public:
    GatePlugin() {
        const QString root = QCoreApplication::applicationDirPath() + "/testplugins/gate/";
        cameraPlugin.setPluginRoot(root.toStdString());
        // Loading the same file again yields the handle the loader uses.
        mLib.setFileName(root + "simulate/libmonitorSimulate.so");
        mLib.load();
        reset = fn<void (*)()>("gateReset");
        setOpen = fn<void (*)(bool)>("gateSetOpen");
        holdImages = fn<void (*)(bool)>("gateHoldImages");
        setFrames = fn<void (*)(bool)>("gateSetFrames");
        setLive = fn<void (*)(bool)>("gateSetLive");
        setFailIndex = fn<void (*)(int)>("gateSetFailIndex");
        setPicture = fn<bool (*)(const char*)>("gateSetPicture");
        setPixels = fn<bool (*)(const unsigned char*, int, int, int)>("gateSetPixels");
        realPlayCalls = fn<int (*)(int)>("gateRealPlayCalls");
        closePlayCalls = fn<int (*)(int)>("gateClosePlayCalls");
        lastHandle = fn<intptr_t (*)(int)>("gateLastHandle");
        framesServed = fn<long long (*)()>("gateFramesServed");
    }
    bool ok() const {
        return reset && setOpen && holdImages && setFrames && setLive && setPixels && framesServed;
    }
    // Frames from now on show picture (8-bit BGR).
    bool setMat(const cv::Mat& picture) {
        return picture.type() == CV_8UC3 &&
               setPixels(picture.data, picture.cols, picture.rows, int(picture.step));
    }

    void (*reset)() = nullptr;
    void (*setOpen)(bool) = nullptr;
    void (*holdImages)(bool) = nullptr; // GetImage waits while held
    void (*setFrames)(bool) = nullptr;  // off: playing, but no frame to give
    void (*setLive)(bool) = nullptr;    // off: every frame the same bits
    void (*setFailIndex)(int) = nullptr;
    bool (*setPicture)(const char*) = nullptr;
    bool (*setPixels)(const unsigned char*, int, int, int) = nullptr;
    int (*realPlayCalls)(int) = nullptr;
    int (*closePlayCalls)(int) = nullptr;
    intptr_t (*lastHandle)(int) = nullptr;
    long long (*framesServed)() = nullptr;

private:
    template <class F> F fn(const char* name) { return reinterpret_cast<F>(mLib.resolve(name)); }
    QLibrary mLib;
};

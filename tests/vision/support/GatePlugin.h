#pragma once
// Points the loader at the gate plug-in and reaches its test controls.

#include "camera/TCameraPlugin.h"

#include <QCoreApplication>
#include <QLibrary>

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
        setFailIndex = fn<void (*)(int)>("gateSetFailIndex");
        setPicture = fn<bool (*)(const char*)>("gateSetPicture");
        realPlayCalls = fn<int (*)(int)>("gateRealPlayCalls");
        closePlayCalls = fn<int (*)(int)>("gateClosePlayCalls");
        lastHandle = fn<intptr_t (*)(int)>("gateLastHandle");
        framesServed = fn<long long (*)()>("gateFramesServed");
    }
    bool ok() const { return reset && setOpen && framesServed; }

    void (*reset)() = nullptr;
    void (*setOpen)(bool) = nullptr;
    void (*setFailIndex)(int) = nullptr;
    bool (*setPicture)(const char*) = nullptr;
    int (*realPlayCalls)(int) = nullptr;
    int (*closePlayCalls)(int) = nullptr;
    intptr_t (*lastHandle)(int) = nullptr;
    long long (*framesServed)() = nullptr;

private:
    template <class F> F fn(const char* name) { return reinterpret_cast<F>(mLib.resolve(name)); }
    QLibrary mLib;
};

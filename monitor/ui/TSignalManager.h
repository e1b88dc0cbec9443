#pragma once

#include "vision/TPassResult.h"

#include <TSignalManagerBase.h>

// Hub for notifications between windows and threads that do not know each other. Every
// receiver gets every emission and acts only on its own camera index.
class TSignalManager : public TSignalManagerBase {
    Q_OBJECT
public:
    TSignalManager();
    ~TSignalManager() override;

    // Connect the hub's signal to receiver's slot, given as a member function pointer, so the
    // compiler checks that the slot exists and takes the signal's arguments.
    template <typename Receiver, typename Slot>
    bool connectCloseFrmCameraPara(const Receiver* receiver, Slot slot) {
        return connect(this, &TSignalManager::sigCloseFrmCameraPara, receiver, slot);
    }
    template <typename Receiver, typename Slot> bool connectUpdateRes(const Receiver* receiver, Slot slot) {
        return connect(this, &TSignalManager::sigUpdateRes, receiver, slot);
    }
    template <typename Receiver, typename Slot>
    bool connectDrawDetecteRes(const Receiver* receiver, Slot slot) {
        return connect(this, &TSignalManager::sigDrawDetecteRes, receiver, slot);
    }
    template <typename Receiver, typename Slot> bool connectMoveEvent(const Receiver* receiver, Slot slot) {
        return connect(this, &TSignalManager::sigMoveEvent, receiver, slot);
    }
    template <typename Receiver, typename Slot> bool connectResizeEvent(const Receiver* receiver, Slot slot) {
        return connect(this, &TSignalManager::sigResizeEvent, receiver, slot);
    }

signals:
    void sigCloseFrmCameraPara(bool);
    void sigUpdateRes(bool);
    // A camera's newest boxes, by value: the pane never asks the detection thread for them.
    void sigDrawDetecteRes(int, TOverlayBoxes);
    void sigMoveEvent(int, int, int);
    void sigResizeEvent(int, int, int);
};

extern TSignalManager signalManager;

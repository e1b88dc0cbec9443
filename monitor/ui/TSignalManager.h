#pragma once

#include <TSignalManagerBase.h>

// Hub for notifications between windows and threads that do not know each other. Every
// receiver gets every emission and acts only on its own camera index.
class TSignalManager : public TSignalManagerBase {
    Q_OBJECT
public:
    TSignalManager();
    ~TSignalManager() override;

    // Connect the hub's signal to receiver's slot, given by SLOT(...) text.
    bool connectCloseFrmCameraPara(const QObject* receiver, const char* slot);
    bool connectUpdateRes(const QObject* receiver, const char* slot);
    bool connectDrawDetecteRes(const QObject* receiver, const char* slot);
    bool connectMoveEvent(const QObject* receiver, const char* slot);
    bool connectResizeEvent(const QObject* receiver, const char* slot);

signals:
    void sigCloseFrmCameraPara(bool);
    void sigUpdateRes(bool);
    void sigDrawDetecteRes(int);
    void sigMoveEvent(int, int, int);
    void sigResizeEvent(int, int, int);
};

extern TSignalManager signalManager;

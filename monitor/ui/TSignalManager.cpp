#include "ui/TSignalManager.h"

TSignalManager::TSignalManager() = default;
TSignalManager::~TSignalManager() = default;

bool TSignalManager::connectCloseFrmCameraPara(const QObject* receiver, const char* slot) {
    return connect(this, SIGNAL(sigCloseFrmCameraPara(bool)), receiver, slot);
}

bool TSignalManager::connectUpdateRes(const QObject* receiver, const char* slot) {
    return connect(this, SIGNAL(sigUpdateRes(bool)), receiver, slot);
}

bool TSignalManager::connectDrawDetecteRes(const QObject* receiver, const char* slot) {
    return connect(this, SIGNAL(sigDrawDetecteRes(int)), receiver, slot);
}

bool TSignalManager::connectMoveEvent(const QObject* receiver, const char* slot) {
    return connect(this, SIGNAL(sigMoveEvent(int, int, int)), receiver, slot);
}

bool TSignalManager::connectResizeEvent(const QObject* receiver, const char* slot) {
    return connect(this, SIGNAL(sigResizeEvent(int, int, int)), receiver, slot);
}

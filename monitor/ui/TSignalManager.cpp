#include "ui/TSignalManager.h"

TSignalManager::TSignalManager() {
    // Queued from the detection threads to the panes.
    qRegisterMetaType<TOverlayBoxes>();
}
TSignalManager::~TSignalManager() = default;

#include "ui/TSignalManager.h"

TSignalManager::TSignalManager() = default;
TSignalManager::~TSignalManager() = default;

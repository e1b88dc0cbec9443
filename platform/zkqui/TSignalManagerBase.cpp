/*
 * Defines the hub base's constructor and destructor, which add nothing to QObject's.
 */
#include "TSignalManagerBase.h"

TSignalManagerBase::TSignalManagerBase(QObject* parent) : QObject(parent) {}
TSignalManagerBase::~TSignalManagerBase() = default;

#pragma once

#include <QObject>

// Base of the program's signal hub.
class __attribute__((visibility("default"))) TSignalManagerBase : public QObject {
    Q_OBJECT
public:
    explicit TSignalManagerBase(QObject* parent = nullptr);
    ~TSignalManagerBase() override;
};

#pragma once
// The Modbus server's part of the parameter dialog: a checkable group box (checked = server
// on) whose fields show only while it is checked.

#include "modbus/TModbusSettings.h"
#include "ui/TSwitchedBox.h"

class QLineEdit;
class QSpinBox;
class QWidget;

class TModbusSettingsBox : public TSwitchedBox {
    Q_OBJECT
public:
    explicit TModbusSettingsBox(QWidget* parent);

    void fill(const TModbusSettings& settings);
    // Stores the fields into settings; true when anything changed.
    bool store(TModbusSettings& settings) const;

private:
    QLineEdit* mBind;
    QSpinBox* mPort;
    QLineEdit* mAllowedClients;
};

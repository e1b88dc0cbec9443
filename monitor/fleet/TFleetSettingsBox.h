#pragma once
// The fleet output's part of the parameter dialog: a checkable group box (checked = MQTT
// on) whose fields show only while it is checked.

#include "fleet/TFleetSettings.h"
#include "ui/TSwitchedBox.h"

class QCheckBox;
class QLineEdit;
class QSpinBox;
class QWidget;

class TFleetSettingsBox : public TSwitchedBox {
    Q_OBJECT
public:
    explicit TFleetSettingsBox(QWidget* parent);

    void fill(const TFleetSettings& settings);
    // Stores the fields into settings; true when anything changed.
    bool store(TFleetSettings& settings) const;

private:
    QLineEdit* addLine(const QString& caption, const char* name);

    QLineEdit* mHost;
    QSpinBox* mPort;
    QLineEdit* mUser;
    QLineEdit* mPassWord;
    QCheckBox* mTls;
    QLineEdit* mCaFile;
    QLineEdit* mTopicPrefix;
    QLineEdit* mNodeName;
};

/*
 * Builds the Modbus fields inside a switchable group box and carries values between them and a
 * TModbusSettings. fill() shows a settings object; store() reads the fields back and writes to the
 * caller's object only when something differs. Neither checks the addresses, so a mistyped one is
 * stored too.
 */
#include "modbus/TModbusSettingsBox.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSpinBox>

TModbusSettingsBox::TModbusSettingsBox(QWidget* parent)
    : TSwitchedBox(parent, "gbModbus", tr("Modbus TCP 输出 (PLC)")) {
    mBind = new QLineEdit(fields());
    mBind->setObjectName("edtModbusBind");
    form()->addRow(tr("监听地址"), mBind);
    mPort = new QSpinBox(fields());
    mPort->setObjectName("sbxModbusPort");
    mPort->setRange(1, 65535);
    form()->addRow(tr("端口"), mPort);
    mAllowedClients = new QLineEdit(fields());
    mAllowedClients->setObjectName("edtModbusAllowedClients");
    mAllowedClients->setPlaceholderText(tr("任何地址"));
    form()->addRow(tr("允许的客户端"), mAllowedClients);
}

void TModbusSettingsBox::fill(const TModbusSettings& s) {
    setSwitchedOn(s.enabled);
    mBind->setText(QString::fromStdString(s.bind));
    mPort->setValue(s.port);
    QStringList clients;
    for (const std::string& c : s.allowedClients)
        clients << QString::fromStdString(c);
    mAllowedClients->setText(clients.join(", "));
}

// The clients are written apart by commas or spaces.
bool TModbusSettingsBox::store(TModbusSettings& s) const {
    TModbusSettings edited = s;
    edited.enabled = isChecked();
    edited.bind = mBind->text().trimmed().toStdString();
    edited.port = mPort->value();
    edited.allowedClients.clear();
    // SkipEmptyParts keeps a trailing comma from adding an empty client: "a, b," gives two
    // entries. A blank field gives an empty list, which admits any client.
    for (const QString& c : mAllowedClients->text().split(QRegularExpression("[,\\s]+"), Qt::SkipEmptyParts))
        edited.allowedClients.push_back(c.toStdString());
    if (edited == s) return false;
    s = edited;
    return true;
}

// The Modbus box of the parameter dialog: on the Fleet page beside MQTT, fields shown while
// it is checked, stored and saved on OK, and the server started, moved and stopped by OK
// without a restart; its texts in English.
#include "ModbusTestSupport.h"
#include "UiTestSupport.h"

#include "TLanguage.h"
#include "fleet/TFleetSettingsBox.h"
#include "modbus/TModbusServer.h"
#include "ui/TFormCameraPara.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTranslator>

using namespace zkvmodbus;

namespace {
template <class T> T* child(QWidget& form, const char* name) {
    return form.findChild<T*>(name);
}

QJsonObject savedModbus() {
    QJsonObject root;
    zkq::JsonObjectFromFile(zkq::str2qstr(monitorConfig.configPath), root);
    return root.value("modbus").toObject();
}
} // namespace

class TestModbusDialog : public QObject {
    Q_OBJECT
private slots:
    void okStartsMovesAndStopsTheServer();
    void englishTexts();
};

void TestModbusDialog::okStartsMovesAndStopsTheServer() {
    monitorConfig.modbus = TModbusSettings();
    TFormCameraPara dialog(nullptr);
    dialog.showCameraPara(0);
    auto* box = child<QGroupBox>(dialog, "gbModbus");
    QVERIFY(box && box->isCheckable() && !box->isChecked());
    QCOMPARE(box->parentWidget(), dialog.mUi.gbFleet->parentWidget());
    auto* bind = child<QLineEdit>(dialog, "edtModbusBind");
    auto* port = child<QSpinBox>(dialog, "sbxModbusPort");
    auto* clients = child<QLineEdit>(dialog, "edtModbusAllowedClients");
    QVERIFY(!bind->isVisibleTo(box)); // to the box: the Fleet page need not be the one shown
    box->setChecked(true);
    QVERIFY(bind->isVisibleTo(box) && port->isVisibleTo(box) && clients->isVisibleTo(box));
    QCOMPARE(bind->text(), QString("127.0.0.1"));
    QCOMPARE(port->value(), 502);
    QCOMPARE(port->minimum(), 1);
    QCOMPARE(clients->text(), QString());

    const int first = freePort();
    port->setValue(first);
    clients->setText(" 127.0.0.1,127.0.0.2  ::1 ");
    dialog.btnOK();
    QVERIFY(monitorConfig.modbus.enabled);
    QCOMPARE(monitorConfig.modbus.port, first);
    QCOMPARE(monitorConfig.modbus.allowedClients,
             (std::vector<std::string>{"127.0.0.1", "127.0.0.2", "::1"}));
    const QJsonObject saved = savedModbus();
    QCOMPARE(saved.value("enabled").toBool(), true);
    QCOMPARE(saved.value("port").toInt(), first);
    QCOMPARE(saved.value("allowedClients").toArray(), (QJsonArray{"127.0.0.1", "127.0.0.2", "::1"}));
    QVERIFY(TClient(first).ping());

    // Another port: the old one is let go, the new one serves at once.
    dialog.showCameraPara(0);
    QCOMPARE(clients->text(), QString("127.0.0.1, 127.0.0.2, ::1"));
    const int second = freePort();
    port->setValue(second);
    dialog.btnOK();
    QVERIFY(!TClient(first).connected());
    QVERIFY(TClient(second).ping());

    dialog.showCameraPara(0);
    box->setChecked(false);
    QVERIFY(!bind->isVisibleTo(box)); // to the box: the Fleet page need not be the one shown
    dialog.btnOK();
    QVERIFY(!TClient(second).connected());
    QCOMPARE(modbusServer.port(), 0);
    QCOMPARE(savedModbus().value("enabled").toBool(), false);
}

void TestModbusDialog::englishTexts() {
    QObject owner;
    QVERIFY(installLanguage(1, &owner));
    TFormCameraPara dialog(nullptr);
    dialog.showCameraPara(0);
    auto* box = child<QGroupBox>(dialog, "gbModbus");
    QCOMPARE(box->title(), QString("Modbus TCP output (PLC)"));
    auto* form = box->findChild<QFormLayout*>();
    QStringList captions;
    for (int row = 0; row < form->rowCount(); ++row)
        captions << static_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget())->text();
    QCOMPARE(captions, (QStringList{"Listen address", "Port", "Allowed clients"}));
    QCOMPARE(child<QLineEdit>(dialog, "edtModbusAllowedClients")->placeholderText(), QString("any address"));
}

ZKV_UI_REAL_CAMERA_TEST_MAIN(TestModbusDialog)
#include "tst_ModbusDialog.moc"

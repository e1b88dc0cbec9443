// The "modbus" object of the settings file: defaults, bounds, wrong types with a message each,
// an allowedClients that never falls back to "any client", and the round trip through a save.
#include "ConfigFixture.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QtTest>

using zkvtest::ConfigFixture;

// Writes a settings file through ConfigFixture, loads it into the global monitorConfig and
// compares its modbus part, and the failures logged on the way, with what a table row expects.
// loadedValues_data() supplies the rows and loadedValues() fetches them by column name, so the
// names and types in both must agree. saveKeepsWhatRuns() goes the other way: load, save, read the
// file, reset, load again. Both tests use the same monitorConfig, so each loads a file of its own
// before it looks at a value.
class TestModbusSettings : public QObject {
    Q_OBJECT
private slots:
    void loadedValues_data();
    void loadedValues();
    void saveKeepsWhatRuns();
};

void TestModbusSettings::loadedValues_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("bind");
    QTest::addColumn<int>("port");
    QTest::addColumn<QStringList>("clients");
    QTest::addColumn<QStringList>("unusable");
    // The number of failure lines that contain "modbus", not of all failures.
    QTest::addColumn<int>("messages");
    QTest::newRow("missing: off on loopback")
        << QByteArray("{}") << false << "127.0.0.1" << 502 << QStringList() << QStringList() << 0;
    QTest::newRow("every key") << QByteArray(
                                      R"({"modbus": {"enabled": true, "bind": "192.168.10.5", "port": 1502,
                      "allowedClients": ["192.168.10.20", "fd00::20"]}})")
                               << true << "192.168.10.5" << 1502 << QStringList{"192.168.10.20", "fd00::20"}
                               << QStringList() << 0;
    // 65535 is the highest TCP port and "::" the IPv6 address for every interface; both must load
    // unchanged.
    QTest::newRow("bounds") << QByteArray(R"({"modbus": {"bind": "::", "port": 65535}})") << false
                            << "::" << 65535 << QStringList() << QStringList() << 0;
    // Every key falls back on its own and is reported on its own: three wrong values, three
    // messages.
    QTest::newRow("each wrong")
        << QByteArray(R"({"modbus": {"enabled": "yes", "bind": "plc-gateway.lan", "port": 0}})") << false
        << "127.0.0.1" << 502 << QStringList() << QStringList() << 3;
    // Cutting 502.5 down to 502 would give the default as well, so only the one message shows that
    // the value was refused.
    QTest::newRow("port not whole") << QByteArray(R"({"modbus": {"port": 502.5}})") << false << "127.0.0.1"
                                    << 502 << QStringList() << QStringList() << 1;
    // One past the highest port; stored in 16 bits it would wrap to 0.
    QTest::newRow("port too high") << QByteArray(R"({"modbus": {"port": 65536}})") << false << "127.0.0.1"
                                   << 502 << QStringList() << QStringList() << 1;
    QTest::newRow("port as text") << QByteArray(R"({"modbus": {"port": "1502"}})") << false << "127.0.0.1"
                                  << 502 << QStringList() << QStringList() << 1;
    // Falling back to [] would let every client in: what is wrong is kept and allows nobody.
    QTest::newRow("clients: one text instead of a list")
        << QByteArray(R"({"modbus": {"allowedClients": "192.168.10.20"}})") << false << "127.0.0.1" << 502
        << QStringList{"192.168.10.20"} << QStringList() << 1;
    // The number is kept as the text "5", so the list is not empty, and the same entry is listed
    // as unusable.
    QTest::newRow("clients: a number") << QByteArray(R"({"modbus": {"allowedClients": 5}})") << false
                                       << "127.0.0.1" << 502 << QStringList{"5"} << QStringList{"5"} << 1;
    QTest::newRow("clients: null") << QByteArray(R"({"modbus": {"allowedClients": null}})") << false
                                   << "127.0.0.1" << 502 << QStringList{"null"} << QStringList{"null"} << 1;
    // Wrong entries inside a real list cause no message on loading. They stay in the list in their
    // order and are found again through unusableClients().
    QTest::newRow("clients: a name and a number among addresses")
        << QByteArray(R"({"modbus": {"allowedClients": ["192.168.10.20", "plc.lan", 7]}})") << false
        << "127.0.0.1" << 502 << QStringList{"192.168.10.20", "plc.lan", "7"} << QStringList{"plc.lan", "7"}
        << 0;
    QTest::newRow("not an object") << QByteArray(R"({"modbus": true})") << false << "127.0.0.1" << 502
                                   << QStringList() << QStringList() << 1;
}

void TestModbusSettings::loadedValues() {
    QFETCH(QByteArray, json);
    QFETCH(bool, enabled);
    QFETCH(QString, bind);
    QFETCH(int, port);
    QFETCH(QStringList, clients);
    QFETCH(QStringList, unusable);
    QFETCH(int, messages);
    ConfigFixture fx;
    fx.write(fx.path("config.xml"), json);
    // The capture has to exist before load(), which writes the messages counted at the end.
    zkvtest::LogCapture log;
    monitorConfig.load(fx.settingsPath());
    const TModbusSettings& s = monitorConfig.modbus;
    QCOMPARE(s.enabled, enabled);
    QCOMPARE(QString::fromStdString(s.bind), bind);
    QCOMPARE(s.port, port);
    QStringList loaded;
    for (const std::string& c : s.allowedClients)
        loaded << QString::fromStdString(c);
    QCOMPARE(loaded, clients);
    QStringList bad;
    for (const std::string& c : s.unusableClients())
        bad << QString::fromStdString(c);
    QCOMPARE(bad, unusable);
    // Holds for every row: even a list with unusable entries is no problem() here.
    QCOMPARE(s.problem(), std::string());
    QCOMPARE(log.texts(zkv::LK_FAILURE).filter("modbus").size(), messages);
}

// What runs is what is saved, and loads again unchanged and without a message.
void TestModbusSettings::saveKeepsWhatRuns() {
    ConfigFixture fx;
    // The port and the client list have the wrong type on purpose, so the save must write 502 and
    // a real list, not the text it read.
    fx.write(
        fx.path("config.xml"),
        R"({"modbus": {"enabled": true, "bind": "0.0.0.0", "port": "x", "allowedClients": "10.1.1.1"}})");
    monitorConfig.load(fx.settingsPath());
    monitorConfig.save();
    const QJsonObject saved = fx.readJson(fx.path("config.xml")).value("modbus").toObject();
    QCOMPARE(saved.value("enabled").toBool(), true);
    QCOMPARE(saved.value("bind").toString(), QString("0.0.0.0"));
    QCOMPARE(saved.value("port").toInt(), 502);
    QCOMPARE(saved.value("allowedClients").toArray(), QJsonArray{"10.1.1.1"});
    // A copy, because monitorConfig is reset below; a reference would compare the object with
    // itself.
    const TModbusSettings before = monitorConfig.modbus;
    // Started after the first load, whose messages about the port and the clients must not count.
    zkvtest::LogCapture log;
    // A fresh object, so that a value missing from the saved file cannot survive from the first
    // load.
    monitorConfig = TMonitorConfig();
    monitorConfig.load(fx.settingsPath());
    QVERIFY(monitorConfig.modbus == before);
    QCOMPARE(log.texts(zkv::LK_FAILURE).filter("modbus").size(), 0);
}

QTEST_GUILESS_MAIN(TestModbusSettings)
#include "tst_ModbusSettings.moc"

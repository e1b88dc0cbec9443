// The network check of the upload runs once, off the detection threads, bounded, and only
// when upload permission asks for it: a ping that hangs stops no pass, and without
// permission no ping runs at all. The ping is a stand-in first on PATH.
#include "FaultSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using zkvtest::MonitorProcess;
using zkvtest::StatusBlockView;

namespace {
// Records each call, then hangs as a ping whose name lookup never answers.
bool writeHangingPing(const QString& dir) {
    const QString path = dir + "/ping";
    if (!zkvfaults::writeFile(path, "#!/bin/sh\n"
                                    "echo \"$*\" >> \"$0.calls\"\n"
                                    "exec sleep 60\n"))
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
} // namespace

class TestNetworkProbe : public QObject {
    Q_OBJECT
private slots:
    void checkOnlyWithPermission_data();
    void checkOnlyWithPermission();
};

void TestNetworkProbe::checkOnlyWithPermission_data() {
    QTest::addColumn<bool>("permitted");
    QTest::addColumn<int>("pings");
    QTest::newRow("upload permitted") << true << 1;
    QTest::newRow("no permission") << false << 0;
}

void TestNetworkProbe::checkOnlyWithPermission() {
    QFETCH(bool, permitted);
    QFETCH(int, pings);
    QTemporaryDir home;
    QVERIFY(writeHangingPing(home.path()));
    MonitorProcess monitor(home.path(), false);
    monitor.env().insert("PATH", home.path() + ":" + monitor.env().value("PATH"));
    if (permitted)
        QVERIFY(zkvfaults::writeFile(home.path() + "/config/Quillmore/upload.json",
                                     R"({"permitted": ["ZKVMonitor"]})"));
    QVERIFY(zkvfaults::prepareOneCameraRun(monitor));
    zkvfaults::TOutput output(monitor, home.path() + "/output.txt");
    QVERIFY(monitor.start());
    StatusBlockView block;
    QVERIFY2(zkvfaults::waitUntilDetecting(block, {0}), qPrintable(output.text()));

    // Longer than the check's bound: the hanging ping is killed meanwhile.
    const qint64 standstill = zkvfaults::longestStandstill(block, 0, 6000);
    QVERIFY2(standstill < 2000, qPrintable(QString("time text stood still for %1 ms").arg(standstill)));
    QVERIFY2(
        monitor.logText().contains("UploadPermission ZKVMonitor " + QString(permitted ? "true" : "false")),
        qPrintable(monitor.logText()));
    const QStringList calls =
        QString::fromUtf8(zkvfaults::readFile(home.path() + "/ping.calls")).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(calls.size(), pings);
    QCOMPARE(monitor.logText().contains("ping did not end within 4 s"), permitted);
    QVERIFY2(monitor.stop(), qPrintable(output.text()));
}

QTEST_GUILESS_MAIN(TestNetworkProbe)
#include "tst_NetworkProbe.moc"

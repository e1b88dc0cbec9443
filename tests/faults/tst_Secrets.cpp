// No clear camera password anywhere the program writes: a first start imports a legacy
// settings file holding the password, opens one RTSP camera on a test server that demands
// that password and one at an address where nothing listens, and saves camera pictures.
// Afterwards no file below the test's home (settings, log, pictures, key folder), nothing
// on standard output or error and nothing in the status block holds the password in any
// of its forms; the status block and the key file are for the user alone (mode 0600).
#include "TTestRtspServer.h" // GLib before Qt

#include "FaultSupport.h"
#include "TBinCopy.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <sys/stat.h>

using zkvtest::MonitorProcess;
using zkvtest::StatusBlockView;

namespace {
const char* kAccount = "operator";
// Characters that change under URL encoding, so that the encoded form differs.
const char* kPassword = "Cam:Pw@7/x%z";
const char* kNobodyListens = "127.0.0.1:9";

// The password as typed, URL-encoded, and inside a basic authentication header.
QList<QByteArray> passwordForms() {
    return {kPassword, QUrl::toPercentEncoding(kPassword),
            (QByteArray(kAccount) + ":" + kPassword).toBase64()};
}

QStringList filesHolding(const QString& dir, const QList<QByteArray>& needles) {
    QStringList hits;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QByteArray content = zkvfaults::readFile(it.next());
        for (const QByteArray& needle : needles)
            if (content.contains(needle)) hits << it.filePath();
    }
    return hits;
}

int fileMode(const QString& path) {
    struct stat st {};
    return stat(path.toLocal8Bit().constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}
} // namespace

class TestSecrets : public QObject {
    Q_OBJECT
private slots:
    void passwordNeverWrittenInClear();
};

void TestSecrets::passwordNeverWrittenInClear() {
    QTemporaryDir home;
    zkvfaults::TBinCopy bin(home.path() + "/bin", {"Ahua"}, "faults_monitor_saving");
    QVERIFY(bin.isValid());
    QVERIFY(bin.linkFromBin("Ahua/libMonitorAhua.so"));
    QVERIFY(zkvfaults::writeFile(bin.path("Ahua/camera.json"),
                                 "{ \"url\": \"rtsp://{account}:{password}@{ip}/test\" }"));
    TTestRtspServer server(kAccount, kPassword);
    QVERIFY(server.start());

    MonitorProcess monitor(home.path(), false);
    monitor.process().setProgram(bin.program());
    const QString legacy = home.path() + "/data/Quillmore/0.0/Monitor.Config";
    QVERIFY(zkvfaults::writeFile(
        legacy, QString("<M Count=\"2\"><Camera1 IP=\"%1\" User=\"%2\" Password=\"%3\"/>"
                        "<Camera2 IP=\"%4\" User=\"%2\" Password=\"%3\"/></M>")
                    .arg(server.address(), kAccount, QString(kPassword).toHtmlEscaped(), kNobodyListens)
                    .toUtf8()));
    StatusBlockView::removeBlock();
    zkvfaults::TOutput output(monitor, home.path() + "/output.txt");
    QVERIFY(monitor.start());

    const QString pictures = monitor.monitorDir() + "/picture";
    QVERIFY2(zkvfaults::waitFor([&] { return QDir(pictures).entryList(QDir::Files).size() >= 5; }, 30000),
             qPrintable(output.text()));
    QVERIFY2(output.waitFor("camera2 realPlay failed"), qPrintable(output.text()));
    QVERIFY(output.text().contains("rtsp://***:***@" + QString(kNobodyListens)));
    QVERIFY2(monitor.stop(), qPrintable(output.text()));

    QVERIFY(QFile::remove(legacy)); // the user's own old file, the one place it may stay
    QCOMPARE(filesHolding(home.path(), passwordForms()), QStringList());
    const QString block = "/dev/shm" + StatusBlockView::name();
    QCOMPARE(filesHolding(QFileInfo(block).path(), passwordForms()).filter(QFileInfo(block).fileName()),
             QStringList());

    QCOMPARE(fileMode(block), 0600);
    QCOMPARE(fileMode(home.path() + "/config/Quillmore/zkvmonitor.key"), 0600);
    // The password did reach the server: the camera played and its pictures were saved.
    QVERIFY(output.text().contains("camera1 playing rtsp://***:***@" + server.address()));
}

QTEST_GUILESS_MAIN(TestSecrets)
#include "tst_Secrets.moc"

// Faults met at start-up by the real program: a status block left smaller than 1028
// bytes by someone else, and a settings file replaced by garbage between two runs.
#include "FaultSupport.h"
#include "config/TMonitorConfig.h"

#include <ZKQBase.h>

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using zkvtest::MonitorProcess;
using zkvtest::StatusBlockView;

namespace {
// Creates the named block with size bytes, as a foreign program might have.
bool createBlock(off_t size) {
    StatusBlockView::removeBlock();
    const int fd = shm_open(StatusBlockView::name().constData(), O_CREAT | O_EXCL | O_RDWR, 0600);
    if (fd < 0) return false;
    const bool ok = ftruncate(fd, size) == 0;
    close(fd);
    return ok;
}

off_t blockSize() {
    const int fd = shm_open(StatusBlockView::name().constData(), O_RDONLY, 0);
    struct stat st {};
    const bool ok = fd >= 0 && fstat(fd, &st) == 0;
    if (fd >= 0) close(fd);
    return ok ? st.st_size : -1;
}

int jpegCount(const QString& folder) {
    return QDir(folder).entryList({"*.jpg"}, QDir::Files).size();
}
} // namespace

class TestStartupFaults : public QObject {
    Q_OBJECT
private slots:
    void smallStatusBlockStillDetects();
    void garbageSettingsBetweenRuns();
};

void TestStartupFaults::smallStatusBlockStillDetects() {
    QTemporaryDir home;
    MonitorProcess monitor(home.path(), false);
    QVERIFY(zkvfaults::writeSettings(monitor.monitorDir(),
                                     zkvfaults::simSettings({zkvtest::mediaPath("people.mp4")})));
    QVERIFY(createBlock(100));
    zkvfaults::TOutput output(monitor, home.path() + "/output.txt");
    QVERIFY(monitor.start());
    QVERIFY2(output.waitFor(QString::fromUtf8("建立映射关系失败")), qPrintable(output.text()));
    // Detection runs all the same: person pictures keep coming.
    const QString pictures = monitor.monitorDir() + "/camera1";
    QVERIFY2(zkvfaults::waitFor([&] { return jpegCount(pictures) > 0; }, 60000), qPrintable(output.text()));
    const int first = jpegCount(pictures);
    QVERIFY(zkvfaults::waitFor([&] { return jpegCount(pictures) > first; }, 20000));
    QVERIFY2(monitor.stop(), qPrintable(output.text()));
    QCOMPARE(blockSize(), off_t(100)); // a block the program did not create is never resized
    StatusBlockView::removeBlock();
}

void TestStartupFaults::garbageSettingsBetweenRuns() {
    QTemporaryDir home;
    MonitorProcess monitor(home.path(), false);
    const QString settingsFile = monitor.monitorDir() + "/config.xml";
    QVERIFY(zkvfaults::writeSettings(monitor.monitorDir(),
                                     zkvfaults::simSettings({zkvtest::mediaPath("no_people.mp4")})));
    StatusBlockView::removeBlock();
    zkvfaults::TOutput output(monitor, home.path() + "/output.txt");
    auto block = std::make_unique<StatusBlockView>();

    QVERIFY(monitor.start());
    QVERIFY2(zkvfaults::waitUntilDetecting(*block, {0}), qPrintable(output.text()));
    QVERIFY(monitor.stop());

    // Between runs: random bytes where the settings were.
    QByteArray garbage(4096, '\0');
    for (char& c : garbage)
        c = char(QRandomGenerator::global()->bounded(256));
    QVERIFY(zkvfaults::writeFile(settingsFile, garbage));
    block = std::make_unique<StatusBlockView>();
    StatusBlockView::removeBlock();

    // Defaults (one network camera without an address), a debug line, no crash, no write.
    QVERIFY(monitor.start());
    QVERIFY2(monitor.waitForLog("settings file is not a JSON object, defaults kept: " + settingsFile),
             qPrintable(output.text()));
    QVERIFY2(output.waitFor("camera1 realPlay failed"), qPrintable(output.text()));
    QVERIFY(block->open());
    // Detection is off in the defaults; watched for a fixed time, as nothing marks that
    // running did not rise.
    QVERIFY(zkvfaults::holdsFor([&] { return block->running(0) == 0; }, 1000));
    QVERIFY2(monitor.stop(), qPrintable(output.text()));
    QCOMPARE(zkvfaults::readFile(settingsFile), garbage);

    // The next save, as the parameter dialog makes it, writes valid content the program runs on.
    qputenv("XDG_CONFIG_HOME", QByteArray(home.path().toLocal8Bit() + "/config"));
    monitorConfig = TMonitorConfig();
    monitorConfig.load(settingsFile.toStdString());
    QCOMPARE(monitorConfig.cameraType, int(CT_AHUA));
    monitorConfig.cameraType = CT_SIM;
    monitorConfig.cameraPara[0].needDetecte = true;
    monitorConfig.cameraPara[0].SimulateVidio = zkvtest::mediaPath("no_people.mp4").toStdString();
    monitorConfig.save();
    QJsonObject saved;
    QVERIFY(zkq::JsonObjectFromFile(settingsFile, saved));
    QCOMPARE(saved.value("cameraType").toInt(), int(CT_SIM));
    QVERIFY(monitor.start());
    QVERIFY2(zkvfaults::waitUntilDetecting(*block, {0}), qPrintable(output.text()));
    QVERIFY(monitor.stop());
}

QTEST_GUILESS_MAIN(TestStartupFaults)
#include "tst_StartupFaults.moc"

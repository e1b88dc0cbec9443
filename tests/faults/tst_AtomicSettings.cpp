// SIGKILL at random moments while another process saves the settings in a loop: the file
// must always parse and hold either the old or the new values, never a mix or a torn text.
#include "ConfigFixture.h"
#include "SettingsSets.h"
#include "TestSupport.h"

#include <ZKQBase.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using zkvtest::ConfigFixture;

namespace {
// True when process pid has a file open directly in folder (the new settings text, written
// to a temporary file there before it replaces config.xml).
bool writesInto(pid_t pid, const QString& folder) {
    const QString fdDir = QString("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fdDir).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFileInfo(fdDir + "/" + fd).symLinkTarget();
        if (QFileInfo(target).absolutePath() == QDir(folder).absolutePath()) return true;
    }
    return false;
}
} // namespace

class TestAtomicSettings : public QObject {
    Q_OBJECT
private slots:
    void killedSaveLeavesOldOrNewSettings();
    void failedWriteKeepsOldSettings();
};

void TestAtomicSettings::killedSaveLeavesOldOrNewSettings() {
    ConfigFixture fx; // the writer gets the same key folder through the environment
    const QString file = fx.path("config.xml");
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator rng(seed);
    qInfo("random seed %u", seed);

    const int kKills = 25;
    int kills = 0;
    int killedInsideSave = 0; // the writer had a file of the folder open
    int seen[2] = {0, 0};
    QElapsedTimer total;
    total.start();
    while (kills < kKills && total.elapsed() < 90000) {
        QProcess writer;
        writer.start(QCoreApplication::applicationDirPath() + "/faults_settings_save_loop", {file});
        QVERIFY(writer.waitForStarted(10000));
        QVERIFY2(writer.waitForReadyRead(10000), writer.readAllStandardError().constData());
        QThread::usleep(rng.bounded(1000u, 60000u));
        const pid_t pid = pid_t(writer.processId());
        ::kill(pid, SIGSTOP); // frozen, so its open files show where the kill lands
        if (writesInto(pid, fx.path(""))) ++killedInsideSave;
        ::kill(pid, SIGKILL);
        QVERIFY(writer.waitForFinished(10000));
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
        ++kills;

        QJsonObject root;
        QVERIFY2(zkq::JsonObjectFromFile(file, root), ConfigFixture::readAll(file).constData());
        monitorConfig = TMonitorConfig();
        monitorConfig.load(file.toStdString());
        const int set = zkvfaults::settingsSetOf(monitorConfig);
        QVERIFY2(set >= 0, ConfigFixture::readAll(file).constData());
        ++seen[set];
        // A kill between the temporary file getting its name and the rename leaves it behind.
        QStringList leftovers = QDir(fx.path("")).entryList(QDir::Files);
        leftovers.removeOne("config.xml");
        for (const QString& name : leftovers) {
            qInfo("left behind: %s", qPrintable(name));
            QVERIFY(name.startsWith("config.xml.zkv-save-"));
            QFile::remove(fx.path(name));
        }
    }
    qInfo("%d kills, %d inside a save; old/new sets found %d/%d", kills, killedInsideSave, seen[0], seen[1]);
    QVERIFY(kills >= 20);
    // Otherwise no kill hit a write and the test proved nothing.
    QVERIFY(killedInsideSave > 0);
}

// A write that fails half-way (here: past a file size limit, as on a full disk) must not
// replace the old file with the part that was written.
void TestAtomicSettings::failedWriteKeepsOldSettings() {
    ConfigFixture fx;
    monitorConfig.configPath = fx.settingsPath();
    zkvfaults::applySettingsSet(monitorConfig, 0);
    monitorConfig.save();
    const QByteArray before = ConfigFixture::readAll(fx.path("config.xml"));
    QVERIFY(before.size() > 1000);

    zkvfaults::applySettingsSet(monitorConfig, 1);
    zkvtest::LogCapture log;
    rlimit old{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
    const rlimit small{256, old.rlim_max};
    std::signal(SIGXFSZ, SIG_IGN); // the failed write returns EFBIG instead
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    monitorConfig.save();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_DFL);

    QVERIFY(log.contains(zkv::LK_FAILURE,
                         QString::fromStdString("settings could not be saved to " + fx.settingsPath())));
    QCOMPARE(ConfigFixture::readAll(fx.path("config.xml")), before);
    QCOMPARE(QDir(fx.path("")).entryList(QDir::Files), QStringList{"config.xml"});
}

QTEST_GUILESS_MAIN(TestAtomicSettings)
#include "tst_AtomicSettings.moc"

// The data folders belong to the monitor's user alone: folders planted by someone else are
// passed over, what the monitor creates is closed to other users, and a link where one of
// its files belongs is refused, never followed.
#include "MonitorProcess.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using zkvtest::MonitorProcess;

namespace {
// Starts the real monitor as a child process in a temporary home whose folders, files or links
// were prepared beforehand, then checks what it reports and what it leaves on disk. The order is
// the same in each test: prepare, start, wait for a text, stop, inspect. Stopping comes before the
// final look at the files, so that the monitor can no longer change them. The helpers read modes
// without following links and poll with a time limit, and the tests then check the outcome
// themselves.
constexpr uid_t kOtherUser = 65534;
// The log line taken as the sign that start-up has come far enough.
const QString kStarted = "UploadPermission ZKVMonitor";

// lstat looks at a link itself, not at its target. The mask drops the file type, so 0100640
// becomes 0640, and a missing path gives -1, which equals no expected mode.
int modeOf(const QString& path) {
    struct stat st {};
    return lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A failed QVERIFY in here returns from this helper only: the test is marked as failed, but the
// caller runs on.
void writeFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// A missing file reads as empty, so callers can poll for a log that has not been created yet.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The program's standard output and error together with its log, until text shows or
// timeoutMs passes.
QString waitForText(MonitorProcess& monitor, const QString& text, int timeoutMs = 20000) {
    QString seen;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if ((seen + monitor.logText()).contains(text)) break;
        // A program that has ended will not write the text any more, so the rest of the time is
        // not waited out.
        if (monitor.process().state() == QProcess::NotRunning) break;
        // Also sets the pace of the loop: it waits up to 100 ms for new output.
        monitor.process().waitForReadyRead(100);
        seen += QString::fromUtf8(monitor.output());
    }
    // Returned after a timeout too; the caller must check for the text and can print what was
    // seen.
    return seen + monitor.logText();
}

// One simulated camera plays a video of people with detection and picture saving on. Only the
// setting for other users differs between the rows.
QString settingsText(bool readableByOthers) {
    const QJsonObject camera{{"needDetecte", true}, {"SimulateVidio", zkvtest::mediaPath("people.mp4")}};
    return QJsonDocument(QJsonObject{{"cameraCnt", 1},
                                     {"cameraType", 0},
                                     {"isSaveDetectePic", true},
                                     {"dataReadableByOthers", readableByOthers},
                                     {"camera1", camera}})
        .toJson();
}
} // namespace

class TestOwnedData : public QObject {
    Q_OBJECT
private slots:
    // The child inherits this mask. Left to the mask, new folders would get 0755 and files 0644,
    // so 0750 and 0640 can only come from the monitor itself.
    void initTestCase() { umask(022); }
    void plantedRootIsPassedOver_data();
    void plantedRootIsPassedOver();
    void createdFilesAreClosedToOthers_data();
    void createdFilesAreClosedToOthers();
    void linksAreRefused_data();
    void linksAreRefused();
};

void TestOwnedData::plantedRootIsPassedOver_data() {
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason");
    QTest::newRow("root writable by all") << "qmdata"
                                          << "mode 0777"
                                          << "has mode 0777";
    // Write access for the group alone is enough to refuse the folder, and folders below the root
    // are checked as well.
    QTest::newRow("monitor folder writable by group") << "qmdata/ZKV/ZKVMonitor"
                                                      << "mode 0770"
                                                      << "has mode 0770";
    QTest::newRow("root is a link") << "qmdata"
                                    << "link"
                                    << "is a symbolic link";
    // The number in the reason is kOtherUser; change both together.
    QTest::newRow("root of another user") << "qmdata"
                                          << "other user"
                                          << "belongs to user 65534";
}

// Started on a volume where someone else prepared the folders, the monitor says which folder
// and why, runs on the per-user root and leaves nothing of its own in the planted one.
void TestOwnedData::plantedRootIsPassedOver() {
    QFETCH(QString, planted);
    QFETCH(QString, how);
    QFETCH(QString, reason);
    QTemporaryDir home;
    MonitorProcess monitor(home.path(), true);
    const QString volume = home.path() + "/volume";
    const QString plantedDir = volume + "/" + planted;
    const QString elsewhere = home.path() + "/elsewhere";
    // The target exists and is writable, so a monitor that followed the link would succeed and
    // leave files there.
    QVERIFY(QDir().mkpath(elsewhere));
    if (how == "link") {
        QVERIFY(QFile::link(elsewhere, plantedDir));
    } else {
        QVERIFY(QDir().mkpath(plantedDir));
        // Only a privileged process may give a folder away; without that right the row is skipped,
        // not failed.
        if (how == "other user" &&
            chown(QFile::encodeName(plantedDir).constData(), kOtherUser, kOtherUser) != 0)
            QSKIP("giving a folder to another user needs root");
        // chmod is not subject to the umask, which would turn 0777 into 0755 at creation. The
        // folder of the other user gets a harmless 0755, so that its owner is the only reason to
        // refuse it.
        QVERIFY(chmod(QFile::encodeName(plantedDir).constData(), how == "mode 0777"   ? 0777
                                                                 : how == "mode 0770" ? 0770
                                                                                      : 0755) == 0);
    }

    QVERIFY(monitor.start({"--cameraType", "Sim"}));
    const QString userRoot = home.path() + "/data/Quillmore/0.0";
    const QString userLog = userRoot + "/ZKV/ZKVMonitor/ZKVMonitor.log";
    QElapsedTimer t;
    t.start();
    // The log is expected under the per-user root, so it is read from there directly. The check
    // after the loop tells success from timeout.
    while (!readFile(userLog).contains(kStarted.toUtf8()) && t.elapsed() < 20000)
        QThread::msleep(100);
    const QString log = QString::fromUtf8(readFile(userLog));
    QVERIFY2(log.contains(kStarted), qPrintable(log + monitor.output()));
    QVERIFY2(log.contains("the data folder on the volume is not used: " + plantedDir) && log.contains(reason),
             qPrintable(log));
    QVERIFY(monitor.stop());

    // The iterator does not enter linked folders by itself, so for a link the target is searched.
    // Only files count, hidden ones included, since the planted folders are there anyway.
    QDirIterator inPlanted(how == "link" ? elsewhere : volume, QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
    QVERIFY2(!inPlanted.hasNext(), qPrintable(inPlanted.hasNext() ? inPlanted.next() : QString()));
    // The lock file must have moved to the per-user root along with the log.
    QVERIFY(QFile::exists(userRoot + "/ZKV/ZKVMonitor/ZKVMonitor.lock"));
}

void TestOwnedData::createdFilesAreClosedToOthers_data() {
    QTest::addColumn<bool>("readableByOthers");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("fileMode");
    // Folders carry the execute bit as well because without it nobody can enter them: 0750 goes
    // with 0640.
    QTest::newRow("default") << false << 0750 << 0640;
    QTest::newRow("readable by others") << true << 0755 << 0644;
}

// Folders, the log and pictures: the user and the group read them, others only when the
// setting says so, also where an older version left them open. The settings make the camera
// save person pictures.
void TestOwnedData::createdFilesAreClosedToOthers() {
    QFETCH(bool, readableByOthers);
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    QTemporaryDir home;
    MonitorProcess monitor(home.path(), true);
    // As an older version left them: open to everyone.
    QVERIFY(QDir().mkpath(monitor.monitorDir()));
    writeFile(monitor.monitorDir() + "/ZKVMonitor.log", "an older version's line\n");
    // Set explicitly, so the file is open whatever the umask. The default row then needs it
    // tightened to 0640.
    QVERIFY(chmod(QFile::encodeName(monitor.monitorDir() + "/ZKVMonitor.log").constData(), 0644) == 0);
    writeFile(monitor.monitorDir() + "/config.xml", settingsText(readableByOthers).toUtf8());

    QVERIFY(monitor.start({"--cameraType", "Sim"}));
    QVERIFY2(monitor.waitForLog(kStarted), qPrintable(monitor.output()));
    const QString pictures = monitor.monitorDir() + "/camera1";
    QElapsedTimer t;
    t.start();
    // Pictures appear only after detection has found someone, later than the start-up line, so
    // they need a wait of their own.
    while (QDir(pictures).entryList(QDir::Files).isEmpty() && t.elapsed() < 20000)
        QThread::msleep(100);
    QVERIFY(monitor.stop());

    const QStringList files = QDir(pictures).entryList(QDir::Files);
    QVERIFY2(!files.isEmpty(), qPrintable(monitor.logText()));
    QCOMPARE(modeOf(pictures + "/" + files.first()), fileMode);
    QCOMPARE(modeOf(monitor.monitorDir() + "/ZKVMonitor.log"), fileMode);
    // The empty text stands for the root itself. The folders made above by mkpath were created
    // under the umask, so the default row also covers existing folders.
    for (const QString& folder : {QString(), QString("/ZKV"), QString("/ZKV/ZKVMonitor"),
                                  QString("/ZKV/ZKVMonitor/camera1"), QString("/ZKV/ZKVMonitor/SaveImg")})
        QVERIFY2(modeOf(monitor.rootDir() + folder) == folderMode, qPrintable(folder));
}

void TestOwnedData::linksAreRefused_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    QTest::newRow("log") << "ZKV/ZKVMonitor/ZKVMonitor.log"
                         << "cannot open log file";
    QTest::newRow("settings") << "ZKV/ZKVMonitor/config.xml"
                              << "settings file is a symbolic link, not read";
    // Unlike the other two files, this one lies outside the ZKV folder and is only a source for
    // the import.
    QTest::newRow("legacy settings") << "VantorMonitor/Monitor.Config"
                                     << "legacy settings file is a symbolic link, not imported";
}

// The link points at a file the monitor's user may write; the monitor neither reads nor
// writes it, says so, and keeps the link as it is.
void TestOwnedData::linksAreRefused() {
    QFETCH(QString, file);
    QFETCH(QString, message);
    QTemporaryDir home;
    MonitorProcess monitor(home.path(), true);
    const QString link = monitor.rootDir() + "/" + file;
    const QString target = home.path() + "/target";
    // Content that fits its reader: followed by mistake, the settings would load with three
    // cameras and the legacy file would be imported with two.
    const QByteArray targetText = file.endsWith("config.xml")
                                      ? QByteArray(R"({"cameraCnt": 3})")
                                      : QByteArray(R"(<M Count="2"><Camera1 IP="127.0.0.1" User="op"/></M>)");
    writeFile(target, targetText);
    QVERIFY(QDir().mkpath(QFileInfo(link).absolutePath()));
    QVERIFY(QFile::link(target, link));

    QVERIFY(monitor.start({"--cameraType", "Sim"}));
    // Output and log are searched together because in the log row the log file itself is refused,
    // so the message can only show in the output.
    const QString seen = waitForText(monitor, message);
    QVERIFY2(seen.contains(message) && seen.contains(link), qPrintable(seen));
    QVERIFY(monitor.stop());

    // Comparing the bytes catches an appended line as well as a truncated file.
    QCOMPARE(readFile(target), targetText);
    // Saving by renaming a new file over the old name would leave the target intact but replace
    // the link.
    QVERIFY(QFileInfo(link).isSymLink());
    // Nothing was imported through the link either.
    QVERIFY(!QFile::exists(monitor.monitorDir() + "/config.xml") || file.endsWith("config.xml"));
}

QTEST_GUILESS_MAIN(TestOwnedData)
#include "tst_OwnedData.moc"

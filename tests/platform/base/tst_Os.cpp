// Data volume, secrets and the named shared memory.
#include "TestSupport.h"

#include <zkvOs.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Calls the zkvos functions and checks their effects through plain system calls: stat, inotify and
// shm_open. The secret tests find their key file through XDG_CONFIG_HOME, which initTestCase
// points at a temporary folder and two tests point at a fresh one. The shared memory tests use
// names of their own with the process id in them, so parallel runs do not meet, and unlink what
// they create.
class TestOs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void volumePresence();
    void secretRoundTrip();
    void damagedSecretsFail_data();
    void damagedSecretsFail();
    void keyFileAppearsWhole();
    void unusableKeyFileIsReportedAndKept_data();
    void unusableKeyFileIsReportedAndKept();
    void sharedBlockCreateReuseAndRefuse();
    void sharedBlockOthersMayWriteIsRefused_data();
    void sharedBlockOthersMayWriteIsRefused();
    void sharedBlockNotSizedIsRemoved();

private:
    QTemporaryDir mHome;
};

void TestOs::initTestCase() {
    // Has to happen before the first secret is stored, or the key file would go to the real
    // account's configuration folder.
    qputenv("XDG_CONFIG_HOME", mHome.path().toLocal8Bit() + "/config");
}

void TestOs::volumePresence() {
    double bytes = 0;
    QVERIFY(zkvos::volumeTotalBytes(mHome.path().toStdString(), bytes));
    QVERIFY(bytes > 0);
    // Neither a path that does not exist nor a plain file counts as a volume.
    QVERIFY(!zkvos::volumeTotalBytes(mHome.path().toStdString() + "/missing", bytes));
    QFile file(mHome.path() + "/plain-file");
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(!zkvos::volumeTotalBytes(file.fileName().toStdString(), bytes));
    // The variable overrides the path; without it the answer is "/data".
    qputenv("ZKV_DATA_DRIVE", "/somewhere");
    QCOMPARE(zkvos::dataVolumePath(), std::string("/somewhere"));
    qunsetenv("ZKV_DATA_DRIVE");
    QCOMPARE(zkvos::dataVolumePath(), std::string("/data"));
}

void TestOs::secretRoundTrip() {
    std::string stored;
    QVERIFY(zkvos::protectSecret("pa$$wörd", stored));
    QVERIFY(zkvos::isProtectedSecret(stored));
    QVERIFY(stored.find("pa$$") == std::string::npos);
    std::string again;
    QVERIFY(zkvos::protectSecret("pa$$wörd", again));
    QVERIFY(again != stored); // fresh nonce every time
    std::string plain;
    QVERIFY(zkvos::unprotectSecret(stored, plain));
    QCOMPARE(plain, std::string("pa$$wörd"));
    struct stat st;
    QCOMPARE(stat(zkvos::secretKeyPath().c_str(), &st), 0);
    // Only the owner may read or write the key.
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QVERIFY(!zkvos::isProtectedSecret("clear text"));
}

// Each row carries the marker of a protected secret, so the failure has to come from what follows
// it.
void TestOs::damagedSecretsFail_data() {
    QTest::addColumn<QString>("stored");
    QTest::newRow("marker only") << "zkvenc1:";
    QTest::newRow("not base64") << "zkvenc1:%%%%";
    QTest::newRow("too short") << "zkvenc1:AAAA";
    QTest::newRow("other key") << "zkvenc1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
}

void TestOs::damagedSecretsFail() {
    QFETCH(QString, stored);
    // Preset so that the check below shows a failed call leaves the output alone.
    std::string plain = "unchanged";
    QVERIFY(!zkvos::unprotectSecret(stored.toStdString(), plain));
    QCOMPARE(plain, std::string("unchanged"));
}

// The key file gets its name only when it is whole: written and synced under a temporary
// name, then linked into place, so neither a crash nor a second process finds part of a key.
void TestOs::keyFileAppearsWhole() {
    QTemporaryDir home;
    zkvtest::ScopedEnv config("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    const QString folder = home.path() + "/Quillmore";
    QVERIFY(QDir().mkpath(folder));
    // Nonblocking, so the read below returns at once instead of hanging when no event has come.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    // The watch must be in place before the key is made. Linking a finished file into place raises
    // only IN_CREATE for its name, while writing under that name would add modify and close
    // events.
    QVERIFY(inotify_add_watch(watch, folder.toLocal8Bit().constData(),
                              IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE) >= 0);
    std::string stored;
    QVERIFY(zkvos::protectSecret("x", stored));
    alignas(inotify_event) char buffer[16384];
    const ssize_t n = read(watch, buffer, sizeof(buffer));
    close(watch);
    QStringList keyEvents;
    // Records vary in length: a fixed header and then e->len bytes of name. A failed read gives -1
    // and the loop does not run. Events of the temporary name are passed over.
    for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        if (e->len && QByteArray(e->name) == "zkvmonitor.key")
            keyEvents << (e->mask & IN_CREATE   ? "create"
                          : e->mask & IN_MODIFY ? "modify"
                                                : "close after writing");
        at += ssize_t(sizeof(inotify_event) + e->len);
    }
    QCOMPARE(keyEvents, QStringList{"create"});
    // Hidden files are listed too, so a temporary file left behind would show.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"zkvmonitor.key"});
    QCOMPARE(QFileInfo(folder + "/zkvmonitor.key").size(), qint64(32));
}

void TestOs::unusableKeyFileIsReportedAndKept_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("problem");
    QTest::newRow("empty") << QByteArray("") << "holds 0 bytes instead of 32";
    QTest::newRow("short") << QByteArray(31, 'k') << "holds 31 bytes instead of 32";
    // For 40 bytes the message says "33 or more": it reports that the file is too long, not its
    // real size.
    QTest::newRow("long") << QByteArray(40, 'k') << "holds 33 or more bytes instead of 32";
}

// A damaged key is never replaced by a new one: the passwords stored under the old key
// would be lost for good, while restoring the file brings them back.
void TestOs::unusableKeyFileIsReportedAndKept() {
    QFETCH(QByteArray, content);
    QFETCH(QString, problem);
    QTemporaryDir home;
    zkvtest::ScopedEnv config("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    const QString key = QString::fromStdString(zkvos::secretKeyPath());
    QVERIFY(QDir().mkpath(QFileInfo(key).path()));
    QFile file(key);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    file.close();
    // Captures from here on, so the three failing calls below must together log a single failure.
    zkvtest::LogCapture log;
    std::string stored;
    QVERIFY(!zkvos::protectSecret("x", stored));
    std::string plain;
    QVERIFY(!zkvos::unprotectSecret("zkvenc1:" + std::string(40, 'A'), plain));
    QVERIFY(!zkvos::protectSecret("y", stored));
    const QStringList failures = log.texts(zkv::LK_FAILURE);
    QCOMPARE(failures.size(), 1); // once, however often the key is needed
    QVERIFY2(failures.value(0).contains(key + " " + problem), qPrintable(failures.value(0)));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
}

void TestOs::sharedBlockCreateReuseAndRefuse() {
    const std::string name = "ZKVMonitorTestBlock" + std::to_string(getpid());
    zkvos::SharedBlockError error;
    std::string reason;
    unsigned char* block = zkvos::openSharedBlock(name, 1028, error, reason);
    QVERIFY(block);
    QCOMPARE(int(error), int(zkvos::SB_OK));
    // The last byte of a new block is reachable and zero.
    QCOMPARE(int(block[1027]), 0);
    block[5] = 42;
    struct stat st;
    // shm_open wants a leading slash, while openSharedBlock takes the name without it.
    const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
    QVERIFY(fd >= 0);
    QCOMPARE(fstat(fd, &st), 0);
    close(fd);
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QCOMPARE(int(st.st_size), 1028);

    unsigned char* again = zkvos::openSharedBlock(name, 1028, error, reason);
    QVERIFY(again);
    QCOMPARE(int(again[5]), 42); // an existing block is used as it is
    munmap(again, 1028);
    munmap(block, 1028);
    // The existing block has 1028 bytes, so asking for 2048 under the same name is refused.
    QVERIFY(!zkvos::openSharedBlock(name, 2048, error, reason));
    QCOMPARE(int(error), int(zkvos::SB_MAP_FAILED));
    // Shared memory outlives its mappings and the process until its name is unlinked.
    shm_unlink(("/" + name).c_str());
}

void TestOs::sharedBlockOthersMayWriteIsRefused_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("owner"); // -1: this user
    QTest::addColumn<QString>("reason");
    QTest::newRow("writable by all") << 0666 << -1 << "has mode 0666, so other users may write it";
    QTest::newRow("writable by the group") << 0620 << -1 << "has mode 0620, so other users may write it";
    QTest::newRow("another user's, mode 0600") << 0600 << 65534 << "belongs to user 65534";
}

// Another local user may create the block before the monitor starts; writing into it would
// let them hold every person byte at 0 while the host trusts it.
void TestOs::sharedBlockOthersMayWriteIsRefused() {
    QFETCH(int, mode);
    QFETCH(int, owner);
    QFETCH(QString, reason);
    const std::string name = "ZKVMonitorTestForeign" + std::to_string(getpid());
    const std::string path = "/" + name;
    const int fd = shm_open(path.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    QVERIFY(fd >= 0);
    // fchmod sets the mode exactly, because the umask cuts the one given to shm_open: 0666 under
    // umask 022 would become 0644. Giving the block away comes last and needs privileges, so
    // without them that row is skipped.
    const bool prepared = ftruncate(fd, 1028) == 0 && fchmod(fd, mode_t(mode)) == 0 &&
                          (owner < 0 || fchown(fd, uid_t(owner), gid_t(-1)) == 0);
    // Saved at once, since the calls that follow may change errno.
    const int prepareError = errno;
    const unsigned char marker = 7;
    const bool marked = pwrite(fd, &marker, 1, 1024) == 1;
    close(fd);
    if (!prepared) {
        shm_unlink(path.c_str());
        QSKIP(qPrintable(QString("cannot hand the block to another user here: ") +
                         std::strerror(prepareError)));
    }
    QVERIFY(marked);

    zkvos::SharedBlockError error = zkvos::SB_OK;
    std::string why;
    unsigned char* block = zkvos::openSharedBlock(name, 1028, error, why);
    struct stat st {};
    const int check = shm_open(path.c_str(), O_RDONLY, 0);
    unsigned char byte = 0;
    // Everything is read back before the block is unlinked, and the checks come after that,
    // because a failing check returns at once and would leave the block behind.
    const bool read = check >= 0 && fstat(check, &st) == 0 && pread(check, &byte, 1, 1024) == 1;
    if (check >= 0) close(check);
    shm_unlink(path.c_str());
    QVERIFY(!block);
    QCOMPARE(int(error), int(zkvos::SB_MAP_FAILED));
    QVERIFY2(QString::fromStdString(why).contains(reason), why.c_str());
    // Untouched: same size, mode and bytes.
    QVERIFY(read);
    QCOMPARE(int(st.st_size), 1028);
    // The mask covers the special bits as well, so any change of mode shows.
    QCOMPARE(int(st.st_mode & 07777), mode);
    QCOMPARE(int(byte), int(marker));
}

// A block the program created but could not size (here: past a file size limit) is removed
// again, so no host finds an empty block of that name.
void TestOs::sharedBlockNotSizedIsRemoved() {
    const std::string name = "ZKVMonitorTestUnsized" + std::to_string(getpid());
    rlimit old{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
    // 512 bytes is less than the 1028 asked for, so sizing the block fails. The hard limit stays
    // as it was, because an ordinary process could not raise it again.
    const rlimit small{512, old.rlim_max};
    // Going past the limit also sends SIGXFSZ, which would end the test process by default.
    std::signal(SIGXFSZ, SIG_IGN);
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    zkvos::SharedBlockError error = zkvos::SB_OK;
    std::string why;
    unsigned char* block = zkvos::openSharedBlock(name, 1028, error, why);
    // Limit and signal are restored before the first check, so a failure here does not disturb
    // later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_DFL);
    QVERIFY(!block);
    QCOMPARE(int(error), int(zkvos::SB_CREATE_FAILED));
    const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
    const int openError = errno;
    if (fd >= 0) {
        close(fd);
        shm_unlink(("/" + name).c_str());
    }
    QCOMPARE(fd, -1);
    // ENOENT shows that the name is gone; another error, such as a refused permission, would mean
    // that it still exists.
    QCOMPARE(openError, ENOENT);
}

QTEST_GUILESS_MAIN(TestOs)
#include "tst_Os.moc"

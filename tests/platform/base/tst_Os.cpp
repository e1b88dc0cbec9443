// Data volume, secrets and the named shared memory.
#include "TestSupport.h"

#include <zkvOs.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mman.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

class TestOs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void volumePresence();
    void secretRoundTrip();
    void damagedSecretsFail_data();
    void damagedSecretsFail();
    void sharedBlockCreateReuseAndRefuse();

private:
    QTemporaryDir mHome;
};

void TestOs::initTestCase() { qputenv("XDG_CONFIG_HOME", mHome.path().toLocal8Bit() + "/config"); }

void TestOs::volumePresence() {
    double bytes = 0;
    QVERIFY(zkvos::volumeTotalBytes(mHome.path().toStdString(), bytes));
    QVERIFY(bytes > 0);
    QVERIFY(!zkvos::volumeTotalBytes(mHome.path().toStdString() + "/missing", bytes));
    QFile file(mHome.path() + "/plain-file");
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(!zkvos::volumeTotalBytes(file.fileName().toStdString(), bytes));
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
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QVERIFY(!zkvos::isProtectedSecret("clear text"));
}

void TestOs::damagedSecretsFail_data() {
    QTest::addColumn<QString>("stored");
    QTest::newRow("marker only") << "zkvenc1:";
    QTest::newRow("not base64") << "zkvenc1:%%%%";
    QTest::newRow("too short") << "zkvenc1:AAAA";
    QTest::newRow("other key") << "zkvenc1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
}

void TestOs::damagedSecretsFail() {
    QFETCH(QString, stored);
    std::string plain = "unchanged";
    QVERIFY(!zkvos::unprotectSecret(stored.toStdString(), plain));
    QCOMPARE(plain, std::string("unchanged"));
}

void TestOs::sharedBlockCreateReuseAndRefuse() {
    const std::string name = "ZKVMonitorTestBlock" + std::to_string(getpid());
    zkvos::SharedBlockError error;
    std::string reason;
    unsigned char* block = zkvos::openSharedBlock(name, 1028, error, reason);
    QVERIFY(block);
    QCOMPARE(int(error), int(zkvos::SB_OK));
    QCOMPARE(int(block[1027]), 0);
    block[5] = 42;
    struct stat st;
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
    QVERIFY(!zkvos::openSharedBlock(name, 2048, error, reason));
    QCOMPARE(int(error), int(zkvos::SB_MAP_FAILED));
    shm_unlink(("/" + name).c_str());
}

QTEST_GUILESS_MAIN(TestOs)
#include "tst_Os.moc"

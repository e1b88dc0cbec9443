// What a plug-in's entry point body throws stays inside the plug-in: the entry point returns
// false and says why in a failure line.
#include <entryGuard.h>

#include "TestSupport.h"

#include <QtTest>

#include <stdexcept>

class TestEntryGuard : public QObject {
    Q_OBJECT
private slots:
    void exceptionsBecomeFailure_data();
    void exceptionsBecomeFailure();
    void resultPassesThrough();
};

void TestEntryGuard::exceptionsBecomeFailure_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("standard") << 0 << "RealPlay of camera2 failed: no memory left";
    QTest::newRow("other") << 1 << "RealPlay of camera2 failed: an unknown exception";
}

void TestEntryGuard::exceptionsBecomeFailure() {
    QFETCH(int, kind);
    QFETCH(QString, why);
    zkvtest::LogCapture log;
    // Index 1 is expected to be reported as camera2. For kind 0 the text of the standard exception
    // ends the failure line; kind 1 throws an int, which carries no text, so fixed words stand in.
    // The lambda has no return statement, so it must name bool itself.
    const bool result = guardEntry("RealPlay", 1, [kind]() -> bool {
        if (kind == 0) throw std::runtime_error("no memory left");
        throw 42;
    });
    QVERIFY(!result);
    QCOMPARE(log.texts(zkv::LK_FAILURE), QStringList{why});
}

void TestEntryGuard::resultPassesThrough() {
    zkvtest::LogCapture log;
    QVERIFY(guardEntry("GetImage", 0, [] { return true; }));
    // A plain false is the body's own answer, not a failure: it comes back unchanged and must
    // leave no failure line.
    QVERIFY(!guardEntry("GetImage", 0, [] { return false; }));
    QVERIFY(log.texts(zkv::LK_FAILURE).isEmpty());
}

QTEST_GUILESS_MAIN(TestEntryGuard)
#include "tst_entryGuard.moc"

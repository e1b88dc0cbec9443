// What the fuzzers found, kept as plain tests: each case is a crash input reduced to its
// point (the inputs themselves stay in the seed corpora).
#include "ConfigFixture.h"
#include "TestSupport.h"

#include <QtTest>

#include <algorithm>

using zkvtest::ConfigFixture;

class TestFuzzFindings : public QObject {
    Q_OBJECT
private slots:
    void numberOutsideIntRangeKeepsValue_data();
    void numberOutsideIntRangeKeepsValue();
};

// A settings number beyond the int range was converted to int unchecked (undefined
// behaviour, found by fuzz_settings). It now counts as a value of the wrong type.
void TestFuzzFindings::numberOutsideIntRangeKeepsValue_data() {
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<int>("want");
    QTest::addColumn<bool>("reported");
    QTest::newRow("huge") << QByteArray("1e300") << 1 << true;
    QTest::newRow("just above") << QByteArray("2147483648") << 1 << true;
    QTest::newRow("just below") << QByteArray("-2147483649") << 1 << true;
    QTest::newRow("largest") << QByteArray("2147483647") << 2147483647 << false;
    QTest::newRow("smallest") << QByteArray("-2147483648") << int(-2147483648LL) << false;
    QTest::newRow("smallest minus a fraction") << QByteArray("-2147483648.5") << int(-2147483648LL) << false;
    QTest::newRow("fraction") << QByteArray("2.9") << 2 << false;
    QTest::newRow("negative fraction") << QByteArray("-2.9") << -2 << false;
}

void TestFuzzFindings::numberOutsideIntRangeKeepsValue() {
    QFETCH(QByteArray, number);
    QFETCH(int, want);
    QFETCH(bool, reported);
    ConfigFixture fx;
    fx.write(fx.path("config.xml"),
             "{\"cameraCnt\": " + number + ", \"camera2\": {\"resolution\": " + number + "}}");
    zkvtest::LogCapture log;
    monitorConfig.load(fx.settingsPath());
    QCOMPARE(monitorConfig.cameraCnt, std::clamp(want, 1, MAX_CAMERA_CNT)); // loaded as it runs
    QCOMPARE(monitorConfig.cameraPara[1].resolution, reported ? 0 : want);
    QCOMPARE(log.texts(zkv::LK_DEBUG).filter("is not an integer").size(), reported ? 2 : 0);
}

QTEST_GUILESS_MAIN(TestFuzzFindings)
#include "tst_FuzzFindings.moc"

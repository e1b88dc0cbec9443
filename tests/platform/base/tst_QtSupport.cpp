// The Qt support library: JSON files and values, pictures, text measuring.
#include "TestSupport.h"

#include <ZKQBase.h>

#include <opencv2/core.hpp>

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <sys/stat.h>
#include <thread>

class TestQtSupport : public QObject {
    Q_OBJECT
private slots:
    void jsonFileRoundTripLeavesNoTemporaryFile();
    void jsonFileKeepsItsMode();
    void jsonFileNeverThroughALink();
    void jsonFileRejectsNonObjects_data();
    void jsonFileRejectsNonObjects();
    void getterTypes_data();
    void getterTypes();
    void localTextRoundTrip();
    void pictureColours();
    void cpuShareWaitsButNeverStalls();
    void cpuShareRecoversSoonAfterLoadEnds();
    void urgentWorkSpendsAheadRoutineWorkPaysBack();
    void threadOutOfTheShareIsNotCharged();
};

void TestQtSupport::jsonFileRoundTripLeavesNoTemporaryFile() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/s.json";
    QJsonObject obj{{"a", 1}, {"b", "zwei"}};
    QVERIFY(zkq::JsonObjectSaveToFile(obj, path));
    obj.insert("a", 2);
    QVERIFY(zkq::JsonObjectSaveToFile(obj, path));
    QJsonObject back;
    QVERIFY(zkq::JsonObjectFromFile(path, back));
    QCOMPARE(back, obj);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"s.json"});
}

// A settings file another user's host program may read keeps the mode it was given; a new
// one is created as any file is (the umask decides).
void TestQtSupport::jsonFileKeepsItsMode() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/s.json";
    QVERIFY(zkq::JsonObjectSaveToFile(QJsonObject{{"a", 1}}, path));
    const mode_t mask = umask(0);
    umask(mask);
    struct stat st {};
    QVERIFY(stat(QFile::encodeName(path).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 0777), int(0666 & ~mask));
    QVERIFY(chmod(QFile::encodeName(path).constData(), 0604) == 0);
    QVERIFY(zkq::JsonObjectSaveToFile(QJsonObject{{"a", 2}}, path));
    QVERIFY(stat(QFile::encodeName(path).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 0777), 0604);
}

// A link where a settings file belongs is neither read, nor replaced, nor written through.
void TestQtSupport::jsonFileNeverThroughALink() {
    QTemporaryDir dir;
    const QString target = dir.path() + "/target.json";
    const QString link = dir.path() + "/config.xml";
    QVERIFY(zkq::JsonObjectSaveToFile(QJsonObject{{"mine", 1}}, target));
    QVERIFY(QFile::link(target, link));
    QJsonObject obj;
    QVERIFY(!zkq::JsonObjectFromFile(link, obj));
    QVERIFY(obj.isEmpty());
    QVERIFY(!zkq::JsonObjectSaveToFile(QJsonObject{{"theirs", 2}}, link));
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(zkq::JsonObjectFromFile(target, obj));
    QCOMPARE(obj, (QJsonObject{{"mine", 1}}));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

void TestQtSupport::jsonFileRejectsNonObjects_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("array") << QByteArray("[1,2]");
    QTest::newRow("garbage") << QByteArray("\x01\x02{{");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("truncated") << QByteArray(R"({"a": 1)");
}

void TestQtSupport::jsonFileRejectsNonObjects() {
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    QFile f(dir.path() + "/x.json");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    QJsonObject obj{{"before", true}};
    QVERIFY(!zkq::JsonObjectFromFile(f.fileName(), obj));
    QVERIFY(!zkq::JsonObjectFromFile(dir.path() + "/missing.json", obj));
    QCOMPARE(obj, (QJsonObject{{"before", true}}));
}

void TestQtSupport::getterTypes_data() {
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<int>("wantInt");
    QTest::addColumn<bool>("wantBool");
    QTest::addColumn<double>("wantDouble");
    QTest::addColumn<QString>("wantString");
    // Start values: 7, false, 0.5, "old".
    QTest::newRow("integer") << QJsonValue(3) << 3 << false << 3.0 << "old";
    QTest::newRow("number text") << QJsonValue("1") << 1 << false << 0.5 << "1";
    QTest::newRow("word text") << QJsonValue("UDP") << 7 << false << 0.5 << "UDP";
    QTest::newRow("boolean") << QJsonValue(true) << 7 << true << 0.5 << "old";
    QTest::newRow("array") << QJsonValue(QJsonArray{1}) << 7 << false << 0.5 << "old";
    QTest::newRow("null") << QJsonValue() << 7 << false << 0.5 << "old";
}

void TestQtSupport::getterTypes() {
    QFETCH(QJsonValue, value);
    QFETCH(int, wantInt);
    QFETCH(bool, wantBool);
    QFETCH(double, wantDouble);
    QFETCH(QString, wantString);
    QJsonObject obj{{"k", value}};
    int i = 7;
    bool b = false;
    double d = 0.5;
    std::string s = "old";
    zkq::getJsonValueInt(obj, "k", i);
    zkq::getJsonValueBool(obj, "k", b);
    zkq::getJsonValueDouble(obj, "k", d);
    zkq::getJsonValueString(obj, "k", s);
    QCOMPARE(i, wantInt);
    QCOMPARE(b, wantBool);
    QCOMPARE(d, wantDouble);
    QCOMPARE(QString::fromStdString(s), wantString);
    // A missing key changes nothing.
    zkq::getJsonValueInt(obj, "absent", i);
    QCOMPARE(i, wantInt);
}

void TestQtSupport::localTextRoundTrip() {
    const QString text = QString::fromUtf8("相机 camera Ärger");
    QCOMPARE(zkq::str2qstr(zkq::qstr2str(text)), text);
}

void TestQtSupport::pictureColours() {
    cv::Mat bgr(2, 3, CV_8UC3, cv::Scalar(255, 0, 0)); // blue in BGR
    const QImage image = zkq::mat2QImage(bgr);
    QCOMPARE(image.size(), QSize(3, 2));
    QCOMPARE(QColor(image.pixel(2, 1)), QColor(0, 0, 255));
    cv::Mat none;
    QVERIFY(zkq::mat2QImage(none).isNull());
    QFont font("Times", 12, 75);
    QVERIFY(zkq::getTextBounds(font, "person").height() > 0);
}

void TestQtSupport::cpuShareWaitsButNeverStalls() {
    QElapsedTimer timer;
    AppCPUlimit(0);
    timer.start();
    QVERIFY(!zkq::waitForCpuShare());
    QVERIFY(timer.elapsed() < 50);

    AppCPUlimit(1); // 1 % of all processors: a short burst spends the allowance
    timer.start();
    volatile double sink = 0;
    while (timer.elapsed() < 300)
        sink = sink + 1.0;
    timer.start();
    zkq::waitForCpuShare();
    const qint64 waited = timer.elapsed();
    QVERIFY2(waited >= 100, qPrintable(QString::number(waited)));
    QVERIFY2(waited < 5000, qPrintable(QString::number(waited)));
    AppCPUlimit(0);
}

// Work the limit does not slow (decoding, here a busy thread) uses more than the share for a
// while, as a waiting loop keeps asking and is held at its slowest pace; a second after it
// ends, the loop runs at full pace.
void TestQtSupport::cpuShareRecoversSoonAfterLoadEnds() {
    // Far below what the busy thread takes, even on a machine so loaded that it gets a
    // tenth of a processor.
    AppCPUlimit(1);
    std::atomic<bool> loaded{true};
    std::thread load([&] {
        QElapsedTimer busy;
        busy.start();
        volatile double sink = 0;
        while (busy.elapsed() < 2000)
            sink = sink + 1.0;
        loaded = false;
    });
    QElapsedTimer bound;
    bound.start();
    bool heldAtFloor = false;
    while (loaded && bound.elapsed() < 10000)
        heldAtFloor = zkq::waitForCpuShare() || heldAtFloor;
    load.join();
    // "Soon" is what is checked, so the pause is fixed; the debt kept is three bursts (1.5 s).
    QThread::msleep(1800);
    QElapsedTimer timer;
    timer.start();
    const bool stillHeld = zkq::waitForCpuShare();
    const qint64 waited = timer.elapsed();
    AppCPUlimit(0);
    QVERIFY(heldAtFloor);
    QVERIFY(!stillHeld);
    QVERIFY2(waited < 100, qPrintable(QString("waited %1 ms").arg(waited)));
}

// A picture that changed is answered at once: urgent work may run one burst (0.5 s of the share)
// into debt, which routine work pays back by waiting.
void TestQtSupport::urgentWorkSpendsAheadRoutineWorkPaysBack() {
    AppCPUlimit(1);
    const double burst = 0.5 * 0.01 * zkq::processorCount(); // processor seconds
    QThread::msleep(1600);       // the bucket fills up to one burst, from any debt
    QVERIFY(zkq::hasCpuShare()); // and is counted so, before the work starts
    const double until = zkq::clockSeconds(CLOCK_THREAD_CPUTIME_ID) + 1.5 * burst;
    QElapsedTimer bound;
    bound.start();
    volatile double sink = 0;
    while (zkq::clockSeconds(CLOCK_THREAD_CPUTIME_ID) < until && bound.elapsed() < 20000)
        sink = sink + 1.0;
    const bool routineMayRun = zkq::hasCpuShare();
    QElapsedTimer timer;
    timer.start();
    const bool urgentHeld = zkq::waitForCpuShare(zkq::CP_URGENT);
    const qint64 urgentWaited = timer.elapsed();
    timer.start();
    zkq::waitForCpuShare(zkq::CP_ROUTINE);
    const qint64 routineWaited = timer.elapsed();
    AppCPUlimit(0);
    QVERIFY(!routineMayRun);
    QVERIFY(!urgentHeld);
    QVERIFY2(urgentWaited < 50, qPrintable(QString("urgent work waited %1 ms").arg(urgentWaited)));
    QVERIFY2(routineWaited >= 50, qPrintable(QString("routine work waited %1 ms").arg(routineWaited)));
}

// A thread that left the share burns processor time the share does not see; once it rejoined,
// what it burns counts again, and its time away never turns into a debt.
void TestQtSupport::threadOutOfTheShareIsNotCharged() {
    const auto burn = [](double seconds) {
        const double until = zkq::clockSeconds(CLOCK_THREAD_CPUTIME_ID) + seconds;
        QElapsedTimer bound;
        bound.start();
        volatile double sink = 0;
        while (zkq::clockSeconds(CLOCK_THREAD_CPUTIME_ID) < until && bound.elapsed() < 20000)
            sink = sink + 1.0;
    };
    double share[4] = {};
    double process[2] = {};
    std::thread worker([&] {
        zkq::leaveCpuShare();
        share[0] = zkq::shareCpuSeconds();
        process[0] = zkq::clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
        burn(0.2);
        share[1] = zkq::shareCpuSeconds();
        process[1] = zkq::clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
        zkq::rejoinCpuShare();
        share[2] = zkq::shareCpuSeconds();
        burn(0.2);
        share[3] = zkq::shareCpuSeconds();
    });
    worker.join();
    QVERIFY(process[1] - process[0] >= 0.2);
    QVERIFY2(share[1] - share[0] < 0.05, qPrintable(QString::number(share[1] - share[0])));
    QVERIFY2(share[2] - share[1] < 0.05, qPrintable(QString::number(share[2] - share[1])));
    QVERIFY(share[3] - share[2] >= 0.2);
}

QTEST_MAIN(TestQtSupport)
#include "tst_QtSupport.moc"

// The plug-in loader against small real plug-ins built beside the tests.

#include "TestSupport.h"

#include <camera/TCameraPlugin.h>
#include <config/TMonitorConfig.h>

#include <QtTest>

#include <opencv2/core.hpp>

#include <atomic>
#include <thread>
#include <vector>

namespace {
std::string layoutRoot(const char* layout) {
    // "complete" gives "testplugins/complete/" under the folder of the test program.
    return zkv::extractFilePath(zkv::getExeFileName()) + "testplugins/" + layout + "/";
}

std::string param(const char* key) {
    std::string value;
    zkv::APPgetParamString(key, value);
    return value;
}

// The kind of the test plug-in that served the last RealPlay.
QString lastKind() {
    // The record starts with the kind, as in "hik|admin|...", so the first field is enough. It is
    // empty while no RealPlay has been recorded.
    return QString::fromStdString(param("TestPlugin.realPlay")).section('|', 0, 0);
}
} // namespace

// Qt Test runs init() before and cleanup() after each test. The tests make their own
// TCameraPlugin, but share monitorConfig, the parameter store and the loaded plug-ins, whose
// playing flags outlast a loader.
class TestCameraPlugin : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void notLoadedCallsFailSilently();
    void choosesPluginByCameraType_data();
    void choosesPluginByCameraType();
    void passesCameraSettings();
    void missingEntryPointFailsEveryTime();
    void missingLibraryFailsEveryTime();
    void getImageCopiesFrame();
    void realPlayExceptionIsFailure();
    void getImageExceptionIsNoFrame();
    void realPlayRejectsUnknownSlot();
    void firstLoadFromTwoThreads();
};

void TestCameraPlugin::init() {
    // Configuration and parameters are global, so they are put back here; otherwise a throw or a
    // frame switched on by one test would reach the next.
    monitorConfig = TMonitorConfig();
    monitorConfig.cameraType = CT_SIM;
    // Emptied, so that a record found later must come from the test itself.
    zkv::APPaddOrSetParamString("TestPlugin.realPlay", "");
    zkv::APPaddOrSetParamString("TestPlugin.throw", "0");
    zkv::APPaddOrSetParamString("TestPlugin.frame", "0");
    zkv::APPaddOrSetParamString("TestPlugin.throwImage", "0");
}

void TestCameraPlugin::cleanup() {
    // The test plug-ins stay loaded for the process; leave no camera of theirs playing.
    for (int type : {CT_SIM, CT_AHUA, CT_HIK}) {
        monitorConfig.cameraType = type;
        // A loader keeps the plug-in it loaded first, so each camera type needs a fresh one.
        TCameraPlugin plugin;
        plugin.setPluginRoot(layoutRoot("complete"));
        if (!plugin.loadDll()) continue;
        // The result does not matter: closing a camera that is not playing just gives false.
        for (int i = 0; i < MAX_CAMERA_CNT; ++i)
            plugin.closePlay(i);
    }
}

void TestCameraPlugin::notLoadedCallsFailSilently() {
    zkvtest::LogCapture log;
    TCameraPlugin plugin;
    cv::Mat out;
    QVERIFY(!plugin.isLoaded());
    QVERIFY(!plugin.getCameraStatus(0));
    QVERIFY(!plugin.closePlay(0));
    QVERIFY(!plugin.getImage(out, 0));
    QVERIFY(out.empty());
    QCOMPARE(plugin.activeCount, 0);
    QCOMPARE(plugin.activeType, 0);
    // The point of the test: calls before any load return false without logging a failure, so code
    // that polls the status does not fill the log.
    QVERIFY(log.texts(zkv::LK_FAILURE).isEmpty());
}

void TestCameraPlugin::choosesPluginByCameraType_data() {
    QTest::addColumn<int>("cameraType");
    QTest::addColumn<QString>("kind");
    QTest::newRow("simulated") << int(CT_SIM) << "simulate";
    QTest::newRow("Ahua") << int(CT_AHUA) << "Ahua";
    QTest::newRow("hik") << int(CT_HIK) << "hik";
    // Picture mode and types without a plug-in of their own, here 7 and -1, are expected to end up
    // at the simulated camera.
    QTest::newRow("picture mode") << int(CT_PICTURE) << "simulate";
    QTest::newRow("unknown") << 7 << "simulate";
    QTest::newRow("negative") << -1 << "simulate";
}

void TestCameraPlugin::choosesPluginByCameraType() {
    QFETCH(int, cameraType);
    QFETCH(QString, kind);
    monitorConfig.cameraType = cameraType;
    TCameraPlugin plugin;
    plugin.setPluginRoot(layoutRoot("complete"));
    // There is no explicit load: the first realPlay has to load the plug-in itself.
    QVERIFY(plugin.realPlay(0, 1));
    QVERIFY(plugin.isLoaded());
    QCOMPARE(lastKind(), kind);
    QVERIFY(plugin.getCameraStatus(1));
    QVERIFY(plugin.closePlay(1));
    QVERIFY(!plugin.getCameraStatus(1));
    // Loaded once, the plug-in stays: a later brand change does not switch it.
    monitorConfig.cameraType = cameraType == CT_HIK ? CT_AHUA : CT_HIK;
    // The type now set always differs from the one loaded, since hik changes to Ahua and the
    // others to hik; the same kind as before thus proves that the loader did not switch.
    QVERIFY(plugin.realPlay(0, 1));
    QCOMPARE(lastKind(), kind);
}

void TestCameraPlugin::passesCameraSettings() {
    // Slot 2 with resolution 3 and agreement 1: the three numbers differ, so arguments passed in
    // the wrong order would show in the record.
    TCameraPara& para = monitorConfig.cameraPara[2];
    para.Account = "admin";
    para.passWord = "s3cret";
    para.IP = "127.0.0.1";
    para.resolution = 3;
    para.AgreementType = 1;
    TCameraPlugin plugin;
    plugin.setPluginRoot(layoutRoot("complete"));
    // Window handles are pointer-sized.
    const intptr_t handle = static_cast<intptr_t>(0x7ffe12345678LL);
    // The handle needs more than 32 bits. Cut to 32 it would be 0x12345678, and the comparison
    // below would fail.
    QVERIFY(plugin.realPlay(handle, 2));
    QCOMPARE(QString::fromStdString(param("TestPlugin.realPlay")),
             QString("simulate|admin|s3cret|127.0.0.1|%1|3|1|2").arg(static_cast<long long>(handle)));
}

void TestCameraPlugin::missingEntryPointFailsEveryTime() {
    zkvtest::LogCapture log;
    TCameraPlugin plugin;
    // The library in this layout can be loaded but lacks an entry point, so the failure comes
    // after the library was opened.
    plugin.setPluginRoot(layoutRoot("incomplete"));
    // Comparing the whole list checks number and order: first the failed look-up of the functions,
    // then the call made without a library.
    const QStringList expected{"load dll函数失败", "FLib is not load"};
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Clearing the log makes the second attempt show both messages by itself, so a failure
        // that was remembered and passed over in silence would be noticed.
        log.clear();
        QVERIFY(!plugin.realPlay(0, 0));
        QCOMPARE(log.texts(zkv::LK_FAILURE), expected);
        QVERIFY(!plugin.isLoaded());
    }
    log.clear();
    cv::Mat out;
    // After a failed load, the other calls must act as if none had been tried: false, no frame and
    // no failure message.
    QVERIFY(!plugin.getCameraStatus(0));
    QVERIFY(!plugin.closePlay(0));
    QVERIFY(!plugin.getImage(out, 0));
    QVERIFY(out.empty());
    QVERIFY(log.texts(zkv::LK_FAILURE).isEmpty());
    // Nothing of the failure is kept: a complete plug-in loads on the next try.
    plugin.setPluginRoot(layoutRoot("complete"));
    QVERIFY(plugin.realPlay(0, 0));
    QVERIFY(plugin.isLoaded());
}

void TestCameraPlugin::missingLibraryFailsEveryTime() {
    zkvtest::LogCapture log;
    TCameraPlugin plugin;
    plugin.setPluginRoot(layoutRoot("absent"));
    for (int attempt = 0; attempt < 2; ++attempt) {
        log.clear();
        QVERIFY(!plugin.realPlay(0, 0));
        // Here the library itself is not found, so the first message differs from that of a
        // missing entry point.
        QCOMPARE(log.texts(zkv::LK_FAILURE), QStringList({"load dll失败", "FLib is not load"}));
    }
    // The debug line names the file that was tried.
    QVERIFY(!log.texts(zkv::LK_DEBUG).filter("testplugins/absent/simulate/libmonitorSimulate.so").isEmpty());
}

void TestCameraPlugin::getImageCopiesFrame() {
    TCameraPlugin plugin;
    plugin.setPluginRoot(layoutRoot("complete"));
    cv::Mat out;
    QVERIFY(plugin.realPlay(0, 3));

    // Playing, but the plug-in has no frame: true with nothing in out.
    QVERIFY(plugin.getImage(out, 3));
    QVERIFY(out.empty());

    // From here on the plug-in hands out its fixed frame of 4 x 2 pixels.
    zkv::APPaddOrSetParamString("TestPlugin.frame", "1");
    long long arrivalNs = 0;
    QVERIFY(plugin.getImage(out, 3, &arrivalNs));
    QCOMPARE(arrivalNs, 12345LL);
    QCOMPARE(out.cols, 4);
    QCOMPARE(out.rows, 2);
    QCOMPARE(out.type(), CV_8UC3);
    // A Mat merely laid over the plug-in's buffer would have a null u.
    QVERIFY(out.u != nullptr); // owns its pixels
    QCOMPARE(out.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
    // Checks the stride. Rows start 16 bytes apart though 4 pixels fill only 12, so this pixel is
    // at byte 16 + 9 = 25, which holds 22, 23, 24. A copy taking rows as 12 bytes would read byte
    // 21 and get 18, 19, 20.
    QCOMPARE(out.at<cv::Vec3b>(1, 3), cv::Vec3b(22, 23, 24));

    // The next grab never writes into a frame the caller still holds.
    out.setTo(cv::Scalar(9, 9, 9));
    cv::Mat next;
    QVERIFY(plugin.getImage(next, 3));
    QVERIFY(next.data != out.data);
    // The plug-in's own pixels are unchanged as well, so painting over out did not reach its
    // buffer.
    QCOMPARE(next.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
    QCOMPARE(out.at<cv::Vec3b>(0, 0), cv::Vec3b(9, 9, 9));

    // Not playing: false and out untouched.
    QVERIFY(plugin.closePlay(3));
    cv::Mat none;
    QVERIFY(!plugin.getImage(none, 3));
    QVERIFY(none.empty());
}

void TestCameraPlugin::realPlayExceptionIsFailure() {
    zkvtest::LogCapture log;
    TCameraPlugin plugin;
    plugin.setPluginRoot(layoutRoot("complete"));
    zkv::APPaddOrSetParamString("TestPlugin.throw", "1");
    // The plug-in throws before it marks the camera as playing, which is why the status below is
    // false while the library stays loaded.
    QVERIFY(!plugin.realPlay(0, 0));
    QVERIFY(plugin.isLoaded());
    QVERIFY(!plugin.getCameraStatus(0));
    QVERIFY(log.texts(zkv::LK_FAILURE).isEmpty());
}

// A plug-in that throws for a frame has none to give; the camera still plays and the next
// frame comes through.
void TestCameraPlugin::getImageExceptionIsNoFrame() {
    zkvtest::LogCapture log;
    TCameraPlugin plugin;
    plugin.setPluginRoot(layoutRoot("complete"));
    QVERIFY(plugin.realPlay(0, 1));
    // GetImage tests throwImage before frame, so with both set it throws. Resetting throwImage
    // alone is then enough to get a frame.
    zkv::APPaddOrSetParamString("TestPlugin.frame", "1");
    zkv::APPaddOrSetParamString("TestPlugin.throwImage", "1");
    cv::Mat out;
    long long arrivalNs = 0;
    // True tells that the camera plays, not that there is a frame; the empty out tells that.
    QVERIFY(plugin.getImage(out, 1, &arrivalNs));
    QVERIFY(out.empty());
    QCOMPARE(arrivalNs, 0LL);
    QVERIFY(!log.texts(zkv::LK_DEBUG).filter("camera plug-in GetImage threw: frame lost").isEmpty());
    QVERIFY(log.texts(zkv::LK_FAILURE).isEmpty());
    zkv::APPaddOrSetParamString("TestPlugin.throwImage", "0");
    QVERIFY(plugin.getImage(out, 1));
    QCOMPARE(out.cols, 4);
}

void TestCameraPlugin::realPlayRejectsUnknownSlot() {
    TCameraPlugin plugin;
    plugin.setPluginRoot(layoutRoot("complete"));
    QVERIFY(!plugin.realPlay(0, -1));
    QVERIFY(!plugin.realPlay(0, MAX_CAMERA_CNT));
    // The plug-in records a call before it tests the index, so the empty record shows that neither
    // call got as far as the plug-in.
    QCOMPARE(QString::fromStdString(param("TestPlugin.realPlay")), QString());
}

void TestCameraPlugin::firstLoadFromTwoThreads() {
    // The control thread and the GUI thread may both open a camera first; meanwhile the
    // timer asks for status. Repeated with fresh loaders to give a race room to show.
    for (int round = 0; round < 20; ++round) {
        TCameraPlugin plugin;
        plugin.setPluginRoot(layoutRoot("complete"));
        // A starting gate: two openers and one poller count themselves in, and none goes on before
        // the count is 3, so that their first calls overlap.
        std::atomic<int> ready{0};
        std::atomic<bool> results[2] = {{false}, {false}};
        std::atomic<bool> done{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            // t is captured by value, because the loop changes it while the threads run.
            threads.emplace_back([&, t] {
                ++ready;
                while (ready < 3)
                    std::this_thread::yield();
                results[t] = plugin.realPlay(0, t);
            });
        }
        threads.emplace_back([&] {
            ++ready;
            while (ready < 3)
                std::this_thread::yield();
            cv::Mat out;
            // Either answer is right while the plug-in is loading, so the results are dropped;
            // what counts is that the calls run alongside the load.
            while (!done) {
                plugin.getCameraStatus(0);
                plugin.getImage(out, 1);
            }
        });
        threads[0].join();
        threads[1].join();
        // Set after both openers have ended, so polling covers the whole load, and before the last
        // join, which would otherwise never return.
        done = true;
        threads[2].join();
        // Checked only after the joins: a failing QVERIFY returns at once, and destroying a thread
        // that was not joined ends the program.
        QVERIFY(results[0]);
        QVERIFY(results[1]);
        QVERIFY(plugin.closePlay(0));
        QVERIFY(plugin.closePlay(1));
    }
}

// Runs with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestCameraPlugin)
#include "tst_cameraPlugin.moc"

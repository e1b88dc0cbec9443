// The camera control thread and the detection and saving threads, against the gate
// plug-in and the real detector.
#include "TestSupport.h"
#include "support/GateRun.h"
#include "ui/TSignalManager.h"

#include <QDir>
#include <QtTest>

#include <atomic>

// Runs the camera control thread, the detection threads and the saving threads inside the test
// process, with the gate plug-in in place of real cameras. Each test sets monitorConfig, gives
// visionSystem a command and waits for it to go idle, because the command is carried out on
// another thread. Only then does it compare the gate's call counters, the camera states, the log
// or the bytes of the status block. The settings, the camera plug-in and both managers are global,
// so init() and cleanup() bracket every test: the first resets settings, gate and block, the
// second stops all threads and cameras.
class TestVisionControl : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void busyRequestsAreDroppedWhole();
    void startAllOpensOnlyWhatIsMissing();
    void restartAndFailureMessages();
    void stopSurplusClosesCameras();
    void detectionWritesStatusAndRedraws();
    void detectionSavesPersonPicturesAndStops();
    void savingThreadNamesAndStops();

private:
    // Created in initTestCase(), since TGateRun needs a live application object. mGate and mBlock
    // point into it and are valid only from then on.
    TGateRun* mRun = nullptr;
    GatePlugin* mGate = nullptr;
    unsigned char* mBlock = nullptr;
};

void TestVisionControl::initTestCase() {
    mRun = new TGateRun;
    QVERIFY(mRun->ok());
    mGate = &mRun->gate;
    mBlock = mRun->block;
}

void TestVisionControl::init() {
    mRun->begin();
}

void TestVisionControl::cleanup() {
    QVERIFY(mRun->end());
}

void TestVisionControl::busyRequestsAreDroppedWhole() {
    monitorConfig.cameraCnt = 2;
    // With the gate shut the first open cannot finish, which keeps the control thread busy for the
    // requests below.
    mGate->setOpen(false);
    QVERIFY(visionSystem.startCameras());
    // The count shows that the control thread has taken up the command and reached the plug-in;
    // without this wait the refusals below would not be tested against an open in progress.
    QTRY_COMPARE_WITH_TIMEOUT(mGate->realPlayCalls(0), 1, 10000);
    QVERIFY(!visionSystem.restartCameras({2}));
    // A refused restart must leave nothing in the list, or its cameras could slip into a later
    // command.
    QVERIFY(visionSystem.mRestartList.isEmpty());
    QVERIFY(!visionSystem.stopSurplusCameras());
    QVERIFY(!visionSystem.startCameras());
    QCOMPARE(visionSystem.mCommand.load(), int(VC_START_ALL));
    mGate->setOpen(true);
    QVERIFY(waitIdle());
    QCOMPARE(mGate->realPlayCalls(1), 1);
    // Index 2 was named only in the refused restart and lies beyond cameraCnt 2, so it was never
    // opened.
    QCOMPARE(mGate->realPlayCalls(2), 0);
    QVERIFY(visionSystem.restartCameras({1}));
    QVERIFY(waitIdle());
    // One open from the start command and one from the accepted restart.
    QCOMPARE(mGate->realPlayCalls(1), 2);
}

void TestVisionControl::startAllOpensOnlyWhatIsMissing() {
    monitorConfig.cameraCnt = 2;
    visionSystem.setWindowHandle(0x1234, 1);
    visionSystem.setWindowHandle(0x9999, 4); // no such camera
    QVERIFY(visionSystem.startCameras());
    QVERIFY(waitIdle());
    QVERIFY(visionSystem.startCameras());
    QVERIFY(waitIdle());
    // Two start commands but one open per camera: those already playing are passed over.
    QCOMPARE(mGate->realPlayCalls(0), 1);
    QCOMPARE(mGate->realPlayCalls(1), 1);
    QCOMPARE(mGate->lastHandle(1), intptr_t(0x1234));
    QCOMPARE(mGate->realPlayCalls(3), 0);
    // begin() does not reset window handles, so this one is taken back here to keep it out of
    // later tests.
    visionSystem.setWindowHandle(0, 1);
}

void TestVisionControl::restartAndFailureMessages() {
    monitorConfig.cameraCnt = 4;
    mGate->setFailIndex(1);
    zkvtest::LogCapture log;
    QVERIFY(visionSystem.startCameras());
    QVERIFY(waitIdle());
    // Indexes count from 0 but messages from 1, so the failing index 1 is reported as camera2.
    QCOMPARE(log.texts(zkv::LK_FAILURE), QStringList{"camera2 realPlay failed"});
    // Indexes 2 and 3 come after the failing one and must still have been opened.
    for (int i : {0, 2, 3})
        QVERIFY(cameraPlugin.getCameraStatus(i));
    QVERIFY(!cameraPlugin.getCameraStatus(1));

    mGate->setFailIndex(-1);
    // Index 2 is playing, so it is closed once and opened a second time; index 1 failed before and
    // comes up now that the gate lets it.
    QVERIFY(visionSystem.restartCameras({2, 1}));
    QVERIFY(waitIdle());
    QCOMPARE(mGate->closePlayCalls(2), 1);
    QCOMPARE(mGate->realPlayCalls(2), 2);
    QVERIFY(cameraPlugin.getCameraStatus(1));
    QVERIFY(visionSystem.mRestartList.isEmpty());
}

void TestVisionControl::stopSurplusClosesCameras() {
    monitorConfig.cameraCnt = 4;
    QVERIFY(visionSystem.startCameras());
    QVERIFY(waitIdle());
    // Going from 4 to 2 makes indexes 2 and 3 surplus, while 0 and 1 keep playing.
    monitorConfig.cameraCnt = 2;
    QVERIFY(visionSystem.stopSurplusCameras());
    QVERIFY(waitIdle());
    QVERIFY(cameraPlugin.getCameraStatus(1));
    QVERIFY(!cameraPlugin.getCameraStatus(2));
    QVERIFY(!cameraPlugin.getCameraStatus(3));
    monitorConfig.cameraCnt = 4;
    QVERIFY(visionSystem.stopSurplusCameras()); // nothing to stop
    QVERIFY(waitIdle());
    QCOMPARE(mGate->closePlayCalls(0), 0);
}

void TestVisionControl::detectionWritesStatusAndRedraws() {
    QVERIFY(mGate->setPicture(qPrintable(zkvtest::mediaPath("pictures/person_0139.jpg"))));
    monitorConfig.cameraPara[0].needDetecte = true;
    monitorConfig.cameraPara[0].ConfThresh = 0.3;
    // The connection below has no receiver object, so the lambda runs directly in the thread that
    // emits the signal; hence the atomic counter.
    std::atomic<int> draws{0};
    QMetaObject::Connection c = QObject::connect(&signalManager, &TSignalManager::sigDrawDetecteRes,
                                                 [&](int i, const TOverlayBoxes& boxes) {
                                                     draws += (i == 0 && !boxes.results.empty());
                                                 });
    QVERIFY(visionSystem.startCameras());
    QVERIFY(waitIdle());
    TDetecteThread& thread = detecteManager.mDetecteThreads[0];
    QTRY_VERIFY_WITH_TIMEOUT(thread.inferredFrames() >= 3, 30000);
    // Byte 1024 + index is the running flag and byte index the person flag. The time text of index
    // 0 starts at byte 4.
    QCOMPARE(int(mBlock[1024]), 1);
    QCOMPARE(int(mBlock[0]), 1);
    QVERIFY(std::strlen(reinterpret_cast<char*>(mBlock + 4)) > 0);
    const auto results = detecteManager.getDetectResults(0);
    QVERIFY(!results.empty());
    QCOMPARE(detecteManager.getImageSize(0), std::make_pair(640, 426));
    // Every frame the detector ran on sends its boxes to the pane once, and only those.
    const long long inferred = thread.inferredFrames();
    // The detection thread goes on while the two counters are read one after the other, so they
    // may be one apart either way: with 3 frames inferred, 2 to 4 draws pass.
    QVERIFY2(draws >= inferred - 1 && draws <= inferred + 1,
             qPrintable(QString("%1 draws for %2 frames").arg(draws.load()).arg(inferred)));

    QVERIFY(mGate->setPicture(qPrintable(zkvtest::mediaPath("pictures/empty_0285.jpg"))));
    // The camera keeps running here; the flag must fall because the detector finds nobody in the
    // new picture.
    QTRY_COMPARE_WITH_TIMEOUT(int(mBlock[0]), 0, 30000);
    // The lambda refers to the local draws, so the connection must not outlive this function.
    QObject::disconnect(c);
}

void TestVisionControl::detectionSavesPersonPicturesAndStops() {
    QVERIFY(mGate->setPicture(qPrintable(zkvtest::mediaPath("pictures/person_0139.jpg"))));
    monitorConfig.isSaveDetectePic = true;
    monitorConfig.cameraCnt = 3;
    monitorConfig.cameraPara[2].needDetecte = true;
    monitorConfig.cameraPara[2].ConfThresh = 0.3;
    monitorConfig.inferSize = 640;
    QVERIFY(visionSystem.startCameras());
    QVERIFY(waitIdle());
    // Folders count from 1 like the messages: index 2 saves into camera3.
    const QDir folder(QString::fromStdString(monitorDir + "/camera3"));
    QTRY_VERIFY_WITH_TIMEOUT(!folder.entryList({"*.jpg"}).isEmpty(), 30000);
    QVERIFY(folder.entryList({"*.jpg"}).first().contains("_s0."));
    QCOMPARE(int(mBlock[1026]), 1);

    monitorConfig.cameraPara[2].needDetecte = false; // ends the thread after its pass
    // The thread must have ended before the checks below, so that it no longer changes the flags,
    // results and size they read.
    QVERIFY(detecteManager.mDetecteThreads[2].wait(10000));
    QCOMPARE(detecteManager.mDetecteThreads[2].mNet->inferSize(), 640); // the setting reached the detector
    // A detection thread that ends lowers both of its flags and clears its results and image size,
    // so nothing of the last person stays on show.
    QCOMPARE(int(mBlock[1026]), 0);
    QCOMPARE(int(mBlock[2]), 0);
    QVERIFY(detecteManager.getDetectResults(2).empty());
    QCOMPARE(detecteManager.getImageSize(2), std::make_pair(0, 0));
}

void TestVisionControl::savingThreadNamesAndStops() {
    monitorConfig.cameraPara[0].needSaveImg = true;
    monitorConfig.cameraPara[0].saveImgDelayTime = 20;
    zkvtest::LogCapture log;
    QVERIFY(visionSystem.startCameras());
    QVERIFY(waitIdle());
    const QDir folder(QString::fromStdString(monitorDir + "/picture"));
    QTRY_VERIFY_WITH_TIMEOUT(folder.entryList({"*.jpg"}).size() >= 5, 20000);
    QVERIFY(log.texts(zkv::LK_NOTICE)
                .contains(QString::fromStdString("保存图片的文件夹:" + monitorDir + "/picture/")));
    monitorConfig.cameraCnt = 1;
    // Stopping waits at most one saving pass.
    QVERIFY(visionSystem.restartCameras({0}));
    QVERIFY(waitIdle());
    // Without this check the one after stopAll() could pass on a thread that had never come back.
    QVERIFY(detecteManager.mSaveImgThreads[0].isRunning()); // restarted
    detecteManager.stopAll();
    QVERIFY(!detecteManager.mSaveImgThreads[0].isRunning());
    // Eight digits, an underscore and six digits, then two optional counters: _n when names repeat
    // within one stamp, -n when the file already exists. Listing after stopAll() means no picture
    // is added during the check.
    for (const QString& name : folder.entryList({"*.jpg"}))
        QVERIFY2(QRegularExpression(R"(^\d{8}_\d{6}(_\d+)?(-\d+)?\.jpg$)").match(name).hasMatch(),
                 qPrintable(name));
}

QTEST_GUILESS_MAIN(TestVisionControl)
#include "tst_VisionControl.moc"

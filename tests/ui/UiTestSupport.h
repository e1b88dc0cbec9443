#pragma once
// Shared by the window tests: a private data folder per test program, and the recording
// camera plug-in built beside the tests.

#include "TDataPaths.h"
#include "ZKVMonitor.h"
#include "camera/TCameraPlugin.h"
#include "config/TMonitorConfig.h"
#include "ui/TCompositor.h"

#include <ZKQBase.h>

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QLibrary>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <TestSupport.h>

#include <memory>

namespace zkvuitest {

// Points every data, settings and key folder into dir; call before anything reads them.
inline void isolateData(const QTemporaryDir& dir) {
    const QByteArray root = dir.path().toLocal8Bit();
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("ZKV_DATA_DRIVE", root + "/no-volume");
    qputenv("XDG_RUNTIME_DIR", root + "/run");
    QDir().mkpath(dir.path() + "/run");
    QFile::setPermissions(dir.path() + "/run",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    chooseDataRoot();
    createDataFolderTree();
    monitorConfig.configPath = monitorDir + "/config.xml";
}

// Pixels of the icon at 32 x 32 that are not fully transparent: 0 for an icon whose file
// is missing from the compiled-in resources.
inline int iconPixels(const QIcon& icon) {
    const QImage image = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 0;
    return n;
}

// A helper program of the desktop, ended when the test ends.
class DesktopProcess {
public:
    explicit DesktopProcess(const QString& program) { mProcess.start(program, QStringList()); }
    ~DesktopProcess() { stop(); }
    bool started() { return mProcess.waitForStarted(5000); }
    void stop() {
        if (mProcess.state() == QProcess::NotRunning) return;
        mProcess.terminate();
        if (!mProcess.waitForFinished(5000)) mProcess.kill();
        mProcess.waitForFinished(5000);
    }

private:
    QProcess mProcess;
};

// Real input through the X server; true when xdotool ran and succeeded.
inline bool xdotool(const QStringList& args) {
    QProcess process;
    process.start("xdotool", args);
    return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Button 1 left, 3 right; count 2 makes a double-click. A move waits until the pointer is
// there, which never ends when it is there already.
inline bool clickAt(const QPoint& global, int button = 1, int count = 1) {
    QStringList args;
    if (QCursor::pos() != global)
        args << "mousemove"
             << "--sync" << QString::number(global.x()) << QString::number(global.y());
    return xdotool(args + QStringList{"click", "--repeat", QString::number(count), "--delay", "80",
                                      QString::number(button)});
}

inline bool clickButton(QWidget* button) {
    return clickAt(button->mapToGlobal(button->rect().center()));
}

// Whether a window manager announced itself on the root window.
inline bool windowManagerRunning() {
    QProcess xprop;
    xprop.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
    return xprop.waitForFinished(5000) && xprop.readAllStandardOutput().contains("window id");
}

// The recording plug-in under bin/uitest-camera/simulate.
class FakeCamera {
public:
    static QString root() { return QCoreApplication::applicationDirPath() + "/uitest-camera/"; }

    // Makes the loader use the recording plug-in for the simulated camera type.
    static void install() {
        cameraPlugin.setPluginRoot(zkq::qstr2str(root()));
        monitorConfig.cameraType = CT_SIM;
    }

    FakeCamera() : mLib(root() + "simulate/libmonitorSimulate.so") {
        mTake = reinterpret_cast<int (*)(char*, int)>(mLib.resolve("fakeCameraTakeCalls"));
        mSetPlaying = reinterpret_cast<void (*)(int, bool)>(mLib.resolve("fakeCameraSetPlaying"));
        mLastOpen = reinterpret_cast<int (*)(int, char*, int)>(mLib.resolve("fakeCameraLastOpen"));
        mSetFrames = reinterpret_cast<void (*)(bool)>(mLib.resolve("fakeCameraSetFrames"));
    }
    bool isValid() const { return mTake && mSetPlaying && mLastOpen && mSetFrames; }

    // The calls since the last take, one entry per call, e.g. "RealPlay 1 2097161".
    QStringList takeCalls() {
        QByteArray buffer(1 << 16, 0);
        const int n = mTake(buffer.data(), buffer.size());
        return QString::fromLatin1(buffer.left(n)).split('\n', Qt::SkipEmptyParts);
    }
    void setPlaying(int index, bool on) { mSetPlaying(index, on); }
    // Address and resolution index of camera index's last RealPlay, e.g. "192.0.2.7 3".
    QString lastOpen(int index) {
        char buffer[256];
        return QString::fromLatin1(buffer, mLastOpen(index, buffer, sizeof(buffer)));
    }
    // Small pictures that change with every grab, from every playing camera; none when off.
    void setFrames(bool on) { mSetFrames(on); }

private:
    QLibrary mLib;
    int (*mTake)(char*, int) = nullptr;
    void (*mSetPlaying)(int, bool) = nullptr;
    int (*mLastOpen)(int, char*, int) = nullptr;
    void (*mSetFrames)(bool) = nullptr;
};

// Waits, within timeoutMs, until calls holds every entry of wanted; returns all it took.
inline QStringList waitForCalls(FakeCamera& camera, const QStringList& wanted, int timeoutMs = 5000) {
    QStringList seen;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        seen += camera.takeCalls();
        bool all = true;
        for (const QString& w : wanted)
            all = all && seen.contains(w);
        if (all || timer.elapsed() > timeoutMs) return seen;
        QTest::qWait(20);
    }
}

// The main window with one simulated camera playing the clip with people, detection on;
// stored as the settings the window loads. Null when the window did not come up.
inline std::unique_ptr<ZKVMonitor> showPeopleCamera(const QRect& geometry) {
    monitorConfig.cameraCnt = 1;
    monitorConfig.cameraType = CT_SIM;
    monitorConfig.cameraPara[0].needDetecte = true;
    monitorConfig.cameraPara[0].ConfThresh = 0.3;
    monitorConfig.cameraPara[0].SimulateVidio = zkq::qstr2str(zkvtest::mediaPath("people.mp4"));
    monitorConfig.save();
    auto window = std::make_unique<ZKVMonitor>(nullptr);
    window->setGeometry(geometry);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
    return window;
}

// A desktop with a window manager and no compositor, and the main window playing the clip with
// people on camera 1; start() from initTestCase.
struct PeopleDesktop {
    std::unique_ptr<DesktopProcess> windowManager;
    std::unique_ptr<ZKVMonitor> window;

    void start() {
        windowManager = std::make_unique<DesktopProcess>("openbox");
        QVERIFY(windowManager->started());
        QTRY_VERIFY_WITH_TIMEOUT(windowManagerRunning(), 10000);
        QVERIFY(!isCompositingActive());
        window = showPeopleCamera(QRect(40, 40, 800, 600));
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(cameraPlugin.getCameraStatus(0), 20000);
    }
};

} // namespace zkvuitest

// main of a window test: private data folder first, then the application; prepare runs
// before the test object is made.
#define ZKV_UI_TEST_MAIN_PREPARED(TestClass, prepare)                                                        \
    int main(int argc, char** argv) {                                                                        \
        QTemporaryDir dataDir;                                                                               \
        zkvuitest::isolateData(dataDir);                                                                     \
        QApplication app(argc, argv);                                                                        \
        prepare;                                                                                             \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
// With the recording camera plug-in.
#define ZKV_UI_TEST_MAIN(TestClass) ZKV_UI_TEST_MAIN_PREPARED(TestClass, zkvuitest::FakeCamera::install())
// With the real camera plug-in beside the program.
#define ZKV_UI_REAL_CAMERA_TEST_MAIN(TestClass) ZKV_UI_TEST_MAIN_PREPARED(TestClass, (void)0)

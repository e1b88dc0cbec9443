#pragma once
// The camera control thread, which opens and closes cameras off the GUI thread, and the
// run state of this process.

#include "config/TMonitorConfig.h"
#include "hoststatus/TStatusWriter.h"

#include <zkv_status.h>

#include <QList>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum VisionCommand { VC_IDLE = 0, VC_START_ALL = 1, VC_STOP_SURPLUS = 2, VC_RESTART_LIST = 3 };

// Offsets of the status block a host program reads; host programs read the same header.
constexpr int kShareMemSize = ZKV_STATUS_SIZE;
constexpr int kShareMemTimeOffset = ZKV_STATUS_TIME_OFFSET;
constexpr int kShareMemTimeSlot = ZKV_STATUS_TIME_SLOT;
constexpr int kShareMemRunningOffset = ZKV_STATUS_RUNNING_OFFSET;
static_assert(ZKV_STATUS_CAMERA_COUNT == MAX_CAMERA_CNT, "one status slot per camera");

class TVisionSystem : public QThread {
    Q_OBJECT
public:
    TVisionSystem();
    ~TVisionSystem() override;

    std::pair<int, int> mCameraViewSize[MAX_CAMERA_CNT] = {};
    bool mMainWindowShown = false;
    QMutex mNetMutex;
    bool mOpenedByProcess = false;
    bool mIsMeliox = false;
    bool mIsVantor = false;
    bool mIsStrandel = false;
    int mLanguage = 0;
    unsigned char* mShareMem = nullptr;
    void* mShareMemHandle = nullptr;
    int mCameraType = CT_SIM;
    bool mUploadPermission = false;
    std::string mPictureDir;
    std::vector<std::string> mPictureFiles;
    double mTimerInterval = 5000;
    // Set on the GUI thread as panes come and go, read by the control thread.
    std::atomic<std::intptr_t> mWindowHandles[MAX_CAMERA_CNT] = {};
    std::atomic<int> mCommand{VC_IDLE};
    QList<int> mRestartList;

    // Requests from the GUI thread; each is dropped unless the thread is idle and no stop
    // was asked for.
    bool startCameras();
    bool stopSurplusCameras();
    bool restartCameras(const QList<int>& list);
    void setWindowHandle(std::intptr_t handle, int index);
    std::intptr_t windowHandle(int index) const;

    void startCamera(int index);
    void stopCamera(int index);

    // GUI thread, at the end: the running command ends before its next camera, and an open
    // still waiting for its camera is ended by closing that camera. Returns when the thread
    // has ended.
    void stop();

    // Opens the status block and holds its lock for the life of the process, touching no
    // byte; false, with the reason, only when another monitor holds it.
    bool claimShareMemory(std::string& reason);
    // Claims the block unless done already, clears the running flags a dead run left, and
    // reports a block that could not be used.
    void initShareMemory();
    // arrivalNs: when the decided frame reached the plug-in (CLOCK_MONOTONIC; 0: unknown).
    void setCameraState(int index, bool found, long long arrivalNs = 0);
    void setCameraRunning(int index, bool running);
    // What the block says now, taken under the lock of its writes; any thread.
    TStatusSnapshot statusSnapshot() const { return mStatusWriter.snapshot(mShareMem); }

    void scanPictureDir();

signals:
    void changeParams(int idx, int type);

protected:
    void run() override;

private:
    bool request(VisionCommand command, const QList<int>* list);
    void reportShareMemoryFailure() const;

    bool stopping() const { return mStopping.load(); }
    static constexpr unsigned long kStopPollMs = 50;
    std::atomic<bool> mStopping{false};
    std::atomic<int> mOpening{-1}; // the camera whose open runs now

    TStatusWriter mStatusWriter;
    bool mShareMemClaimed = false;
    int mShareMemError = 0;
    std::string mShareMemReason;
    void startAll();
    void stopSurplus();
    void restartList();
    bool openCamera(int index);
};

extern TVisionSystem visionSystem;

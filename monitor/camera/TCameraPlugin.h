#pragma once
// Loads the camera plug-in of the configured brand on first use and forwards play, status
// and frame calls to it. One global instance serves all camera slots and every thread.

#include <cameraClipApi.h>
#include <cameraPluginApi.h>

#include <QLibrary>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace cv {
class Mat;
}

class TCameraPlugin {
public:
    TCameraPlugin();

    int activeCount; // camera panes in effect; kept for the grid, never read here
    int activeType;  // camera type of the panes; kept for the grid, never read here

    // Chooses the plug-in from monitorConfig.cameraType, loads it and resolves its entry points.
    bool loadDll();
    bool realPlay(intptr_t windowHandle, int index);
    bool closePlay(int index);
    bool getCameraStatus(int index);
    // True while the camera plays; out receives a deep copy of a new frame, or stays empty.
    // arrivalNs, when given, receives the monotonic time the plug-in got the frame (0: unknown).
    bool getImage(cv::Mat& out, int index, long long* arrivalNs = nullptr);
    // Returns once camera index has a frame this thread has not taken, or after timeoutMs at
    // most (false then). A plug-in that cannot tell is asked again after a short pause.
    bool waitForImage(int index, int timeoutMs);
    // True once all four entry points are resolved.
    bool isLoaded() const;

    // Event clips, when the loaded plug-in records them (its optional entry points).
    bool hasClips() const { return isLoaded() && mStartClip; }
    bool keepClipPreroll(int preSeconds, int index);
    bool startClip(const std::string& path, int preSeconds, int index);
    bool endClip(int index);
    // Queues the repair of a killed run's part file on camera index's clip thread.
    bool repairClip(const std::string& partPath, const std::string& clipPath, int index);

    // Folder holding the plug-in sub-folders, with trailing "/"; the executable's folder
    // unless set (tests point it elsewhere).
    void setPluginRoot(const std::string& folder);
    std::string pluginRoot() const;

private:
    bool loadLocked();
    void resolveClips(const std::string& file);

    QLibrary mLibrary;
    std::mutex mLoadMutex;
    std::string mPluginRoot;
    std::atomic<bool> mLoaded;
    GetCameraStatusFunc mGetCameraStatus;
    RealPlayFunc mRealPlay;
    ClosePlayFunc mClosePlay;
    GetImageFunc mGetImage;
    KeepClipPrerollFunc mKeepClipPreroll = nullptr;
    StartClipFunc mStartClip = nullptr;
    EndClipFunc mEndClip = nullptr;
    RepairClipFunc mRepairClip = nullptr;
    SetPlayStreamsFunc mSetPlayStreams; // optional; null: one stream serves detection and pane
    WaitImageFunc mWaitImage = nullptr; // optional; null: frames are polled
};

extern TCameraPlugin cameraPlugin;

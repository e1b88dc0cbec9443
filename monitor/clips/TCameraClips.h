#pragma once
// Event clips of one camera, driven by its detection thread: keeps the plug-in's pre-roll
// while clips are on, and starts and ends clips in camera<N>/clips/<yyyyMMdd_HHmmss_zzz>.mp4
// as the person answer says. The plug-in writes, and repairs what a killed run left, on its own
// threads; nothing here waits for it.

#include "clips/TClipTrigger.h"

#include <string>

class TCameraClips {
public:
    // Detection of camera (index 0-3) starts: with clips on, it starts keeping the pre-roll.
    void begin(int camera);
    // A pass completed, so the camera's running flag rose: the first time in a run, the part
    // files a killed run left go to the plug-in to be repaired.
    void answered();
    // After every turn of the detection loop, with the held answer (false without a pass).
    void update(bool person, TClipTrigger::Clock::time_point now);
    // The camera gives no pictures: a running clip ends with its last picture, and the next
    // entry, once pictures come again, begins a new one.
    void cut();
    // Detection ends: a running clip ends, the pre-roll is let go.
    void end();
    // The clip being written, or empty.
    const std::string& currentPath() const { return mPath; }

private:
    bool makePartFile(const std::string& path);
    void startClip(int preSeconds);
    void endClip();
    void follow(const TClipPara& para);
    std::string folder() const;
    std::string name() const;

    int mCamera = 0;
    TClipTrigger mTrigger;
    TClipPara mKept; // what the plug-in keeps the pre-roll for
    bool mKeeping = false;
    bool mLeftoversDue = false;
    std::string mPath;
};

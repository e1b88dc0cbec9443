#pragma once
// Event clips of one camera, driven by its detection thread: keeps the plug-in's pre-roll
// while clips are on, and starts and ends clips in camera<N>/clips/<yyyyMMdd_HHmmss_zzz>.mp4
// as the person answer says. The plug-in writes on its own threads; nothing here waits for it.

#include "clips/TClipTrigger.h"

#include <string>

class TCameraClips {
public:
    // Detection of camera (index 0-3) starts: finishes clips a killed run left behind and,
    // with clips on, starts keeping the pre-roll.
    void begin(int camera);
    // After every turn of the detection loop, with the held answer (false without a pass).
    void update(bool person, TClipTrigger::Clock::time_point now);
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
    std::string mPath;
};

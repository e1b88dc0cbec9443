/*
 * Fills a settings object with one of two value sets and, in the other direction, names the set an
 * object holds by building each set afresh and comparing. A field added to the filling must join
 * the comparison too, or a mix in it goes unnoticed.
 */
#pragma once
// Two complete sets of settings values that differ in every stored field, so that a file
// holding a mix of the two is told apart from either.

#include "config/TMonitorConfig.h"

#include <string>

namespace zkvfaults {

inline void applySettingsSet(TMonitorConfig& c, int set) {
    // Pass only 0 or 1: a 2 would take the numbers of set 0 but tags such as "2-0", and so match
    // neither set.
    const bool b = set == 1;
    c.cameraCnt = b ? 4 : 2;
    c.cameraType = b ? CT_HIK : CT_SIM;
    c.isShowLog = b;
    c.isSaveDetectePic = !b;
    c.inferSize = b ? 640 : 320;
    // Every slot is filled, and later compared, not just the first cameraCnt.
    for (int i = 0; i < MAX_CAMERA_CNT; ++i) {
        TCameraPara& p = c.cameraPara[i];
        const std::string tag = std::to_string(set) + "-" + std::to_string(i);
        p.needDetecte = b;
        // Both values are exact in binary, so settingsSetOf can compare them with ==.
        p.ConfThresh = b ? 0.75 : 0.25;
        p.SimulateVidio = "/videos/clip-" + tag + ".mp4";
        p.Account = "user-" + tag;
        p.passWord = "secret-" + tag;
        p.IP = b ? "127.0.0.2" : "127.0.0.3";
        p.saveImgDelayTime = b ? 900 : 100;
        p.resolution = b ? 3 : 1;
        p.AgreementType = b ? 1 : 0;
        p.personHoldMs = b ? 3000 : 0;
    }
}

// 0 or 1 when c holds exactly that set, -1 otherwise.
inline int settingsSetOf(const TMonitorConfig& c) {
    for (int set = 0; set < 2; ++set) {
        TMonitorConfig want;
        applySettingsSet(want, set);
        bool same = c.cameraCnt == want.cameraCnt && c.cameraType == want.cameraType &&
                    c.isShowLog == want.isShowLog && c.isSaveDetectePic == want.isSaveDetectePic &&
                    c.inferSize == want.inferSize;
        for (int i = 0; same && i < MAX_CAMERA_CNT; ++i) {
            const TCameraPara& p = c.cameraPara[i];
            const TCameraPara& q = want.cameraPara[i];
            // One differing field in one camera rules out the whole set.
            same = p.needDetecte == q.needDetecte && p.ConfThresh == q.ConfThresh &&
                   p.SimulateVidio == q.SimulateVidio && p.Account == q.Account && p.passWord == q.passWord &&
                   p.IP == q.IP && p.saveImgDelayTime == q.saveImgDelayTime && p.resolution == q.resolution &&
                   p.AgreementType == q.AgreementType && p.personHoldMs == q.personHoldMs;
        }
        if (same) return set;
    }
    return -1;
}

} // namespace zkvfaults

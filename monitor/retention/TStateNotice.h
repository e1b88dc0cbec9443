#pragma once

#include <zkvFunctions.h>

#include <functional>
#include <string>

// A condition told once when it begins (a failure the user sees) and once when it is over,
// however often it is checked.
class TStateNotice {
public:
    // end may be empty: then the end goes unsaid.
    void update(bool holds, const std::function<std::string()>& begin, const std::string& end) {
        if (holds == mHolds) return;
        mHolds = holds;
        if (holds)
            zkv::APPshowMessage(begin(), zkv::LK_FAILURE);
        else if (!end.empty())
            zkv::APPshowMessage(end, zkv::LK_NOTICE);
    }
    bool holds() const { return mHolds; }

private:
    bool mHolds = false;
};

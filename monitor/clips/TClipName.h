#pragma once
// The names the monitor gives event clips, and only those: <yyyyMMdd_HHmmss_zzz>.mp4.

#include <string_view>

// True when name has that form; time then holds yyyyMMddHHmmsszzz as one number.
bool parseClipName(std::string_view name, long long& time);

/*
 * Checks a clip name character by character against a pattern and gathers its digits.
 */
#include "clips/TClipName.h"

namespace {
constexpr std::string_view kForm = "dddddddd_dddddd_ddd.mp4";
}

bool parseClipName(std::string_view name, long long& time) {
    if (name.size() != kForm.size()) return false;
    long long value = 0;
    for (size_t i = 0; i < kForm.size(); ++i) {
        const char c = name[i];
        if (kForm[i] != 'd') {
            if (c != kForm[i]) return false;
            continue;
        }
        if (c < '0' || c > '9') return false;
        // Separators are skipped: 20240131_101500_250.mp4 becomes 20240131101500250. Digits are
        // not checked as a date.
        value = value * 10 + (c - '0');
    }
    time = value;
    return true;
}

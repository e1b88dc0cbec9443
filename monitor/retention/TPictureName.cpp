#include "retention/TPictureName.h"

#include <cameraClipApi.h>

#include <cstdio>
#include <string>
#include <utility>

namespace {

// Reads exactly count digits at pos.
bool digits(std::string_view s, size_t& pos, size_t count, long long& value) {
    if (pos + count > s.size()) return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

// A decimal number as std::to_string writes it: 1 to 9 digits, no leading zero.
bool number(std::string_view s, size_t& pos, long long& value) {
    size_t end = pos;
    while (end < s.size() && end - pos < 10 && s[end] >= '0' && s[end] <= '9')
        ++end;
    if (end == pos || end - pos > 9 || (end - pos > 1 && s[pos] == '0')) return false;
    return digits(s, pos, end - pos, value);
}

bool literal(std::string_view s, size_t& pos, std::string_view text) {
    if (s.substr(pos, text.size()) != text) return false;
    pos += text.size();
    return true;
}

// yyyyMMdd_HHmmss, as yyyyMMddHHmmss; only dates and times the clock can give.
bool dateTime(std::string_view s, size_t& pos, long long& value) {
    long long date = 0, time = 0;
    if (!digits(s, pos, 8, date) || !literal(s, pos, "_") || !digits(s, pos, 6, time)) return false;
    const long long month = date / 100 % 100, day = date % 100;
    const long long hour = time / 10000, minute = time / 100 % 100, second = time % 100;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    value = date * 1000000 + time;
    return true;
}

// The score of a person picture: digits, a point, two decimals. Pictures written under a
// decimal-comma locale by earlier versions have a comma there and are ours all the same.
bool score(std::string_view s, size_t& pos) {
    long long whole = 0, decimals = 0;
    return literal(s, pos, "_s") && number(s, pos, whole) && (literal(s, pos, ".") || literal(s, pos, ",")) &&
           digits(s, pos, 2, decimals);
}

// "-<n>" for a taken name (optional), then ".jpg" and the end.
bool ending(std::string_view s, size_t& pos, long long& taken) {
    taken = 0;
    if (pos < s.size() && s[pos] == '-') {
        ++pos;
        if (!number(s, pos, taken) || taken == 0) return false;
    }
    return literal(s, pos, ".jpg") && pos == s.size();
}

} // namespace

bool parsePictureName(std::string_view name, TPictureKind kind, TPictureStamp& stamp) {
    size_t pos = 0;
    long long time = 0, millis = 0, repeat = 0, taken = 0;
    if (!dateTime(name, pos, time)) return false;
    if (kind == PK_CLIP) {
        if (!(literal(name, pos, "_") && digits(name, pos, 3, millis) && literal(name, pos, ".mp4") &&
              pos == name.size()))
            return false;
        stamp.time = time * 1000 + millis;
        stamp.seq = 0;
        return true;
    }
    if (kind == PK_PERSON && !(literal(name, pos, "_") && digits(name, pos, 3, millis) && score(name, pos)))
        return false;
    // A frame's repeat counter starts at 0 after the plain name: t.jpg, t_0.jpg, t_1.jpg.
    if (kind == PK_FRAME && pos < name.size() && name[pos] == '_') {
        ++pos;
        if (!number(name, pos, repeat)) return false;
        ++repeat;
    }
    if (!ending(name, pos, taken)) return false;
    stamp.time = time * 1000 + millis;
    stamp.seq = repeat * 100000 + taken;
    return true;
}

TClipLeftover parseClipLeftover(std::string_view name, TPictureStamp& stamp) {
    for (const auto& [suffix, kind] : {std::pair<std::string_view, TClipLeftover>{kClipPartSuffix, CL_PART},
                                       {kClipBrokenSuffix, CL_BROKEN}}) {
        if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix &&
            parsePictureName(name.substr(0, name.size() - suffix.size()), PK_CLIP, stamp))
            return kind;
    }
    return CL_NONE;
}

long long pictureTime(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    const long long date = (local.tm_year + 1900) * 10000LL + (local.tm_mon + 1) * 100 + local.tm_mday;
    const long long time = local.tm_hour * 10000LL + local.tm_min * 100 + local.tm_sec;
    return (date * 1000000 + time) * 1000;
}

std::string pictureTimeText(long long time) {
    const long long s = time / 1000;
    char text[32];
    std::snprintf(text, sizeof(text), "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", s / 10000000000LL,
                  s / 100000000 % 100, s / 1000000 % 100, s / 10000 % 100, s / 100 % 100, s % 100);
    return text;
}

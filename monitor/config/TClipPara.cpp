/*
 * Converts the event clip settings to and from JSON. Reading starts from the defaults and checks
 * each key by itself, so one bad value does not cost the others.
 */
#include "config/TClipPara.h"

#include <zkvFunctions.h>

#include <cmath>
#include <string>

namespace {
// value must hold the default on entry, since a missing or rejected key leaves it untouched.
void readSeconds(const QJsonObject& obj, const char* key, int& value, int lowest, int highest) {
    const QJsonValue stored = obj.value(key);
    if (stored.isUndefined()) return;
    const double number = stored.toDouble(std::nan(""));
    // NaN never equals itself, so non-numbers fail here, as does 5.5, whose floor is 5.
    if (stored.isDouble() && number == std::floor(number) && number >= lowest && number <= highest) {
        value = int(number);
        return;
    }
    zkv::APPshowMessage(std::string("settings: clips ") + key + " must be a whole number from " +
                            std::to_string(lowest) + " to " + std::to_string(highest) + ", using " +
                            std::to_string(value),
                        zkv::LK_FAILURE);
}
} // namespace

void TClipPara::fromJson(const QJsonObject& obj) {
    *this = TClipPara();
    const QJsonValue on = obj.value("enabled");
    if (on.isBool())
        enabled = on.toBool();
    else if (!on.isUndefined())
        zkv::APPshowMessage("settings: clips enabled must be true or false, using false", zkv::LK_FAILURE);
    readSeconds(obj, "preSeconds", preSeconds, 0, kPreMax);
    readSeconds(obj, "postSeconds", postSeconds, 0, kPostMax);
    // Unlike the other two, this has a lower limit above zero: a stored 5 is below 10 and leaves
    // 120.
    readSeconds(obj, "maxSeconds", maxSeconds, kMaxMin, kMaxMax);
}

QJsonObject TClipPara::toJson() const {
    return QJsonObject{{"enabled", enabled},
                       {"preSeconds", preSeconds},
                       {"postSeconds", postSeconds},
                       {"maxSeconds", maxSeconds}};
}

/*
 * Loads the retention limits from JSON, forces each one into the range from zero to its maximum,
 * and writes them back under the same keys.
 */
#include "config/TRetentionPara.h"

#include <ZKQBase.h>
#include <zkvFunctions.h>

#include <QString>

#include <algorithm>
#include <cmath>

namespace {

// NaN needs its own test because clamp cannot order it, and it takes the fallback. Other strays go
// to the nearer end: a minFreePercent of 120 becomes 90, and -5 becomes 0, which switches that
// limit off.
template <class T> void bound(const char* key, T& value, T fallback, T highest) {
    T bounded = std::isnan(double(value)) ? fallback : std::clamp(value, T(0), highest);
    if (bounded == value) return;
    zkv::APPshowMessage(std::string("settings: retention ") + key + " out of range, using " +
                            QString::number(double(bounded)).toStdString(),
                        zkv::LK_FAILURE);
    value = bounded;
}

} // namespace

void TRetentionPara::fromJson(QJsonObject obj) {
    const TRetentionPara defaults;
    zkq::getJsonValueInt(obj, "minFreePercent", minFreePercent);
    zkq::getJsonValueDouble(obj, "maxGB", maxGB);
    zkq::getJsonValueInt(obj, "maxDays", maxDays);
    bound("minFreePercent", minFreePercent, defaults.minFreePercent, kMaxFreePercent);
    bound("maxGB", maxGB, defaults.maxGB, kMaxGB);
    bound("maxDays", maxDays, defaults.maxDays, kMaxDays);
}

QJsonObject TRetentionPara::toJson() const {
    return QJsonObject{{"minFreePercent", minFreePercent}, {"maxGB", maxGB}, {"maxDays", maxDays}};
}

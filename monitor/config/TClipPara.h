#pragma once

#include <QJsonObject>

// Event clips, stored as the "clips" object of the settings file. Seconds throughout.
struct TClipPara {
    bool enabled = false;
    int preSeconds = 5;   // before the person appeared
    int postSeconds = 5;  // after the person is gone
    int maxSeconds = 120; // longest clip; a new one follows while the person stays

    static constexpr int kPreMax = 30;
    static constexpr int kPostMax = 60;
    static constexpr int kMaxMin = 10;
    static constexpr int kMaxMax = 600;

    // Reads the keys present; a value of the wrong type or out of its range gives way to its
    // default, with a log line.
    void fromJson(const QJsonObject& obj);
    QJsonObject toJson() const;
    bool operator==(const TClipPara& o) const {
        return enabled == o.enabled && preSeconds == o.preSeconds && postSeconds == o.postSeconds &&
               maxSeconds == o.maxSeconds;
    }
};

#pragma once

#include <QJsonObject>

// Limits of the picture housekeeping, stored as the "retention" object of the settings file.
// Zero switches a limit off.
class TRetentionPara {
public:
    int minFreePercent = 10; // share of the data volume kept free
    double maxGB = 0;        // total size of the pictures, GiB
    int maxDays = 0;         // age of the oldest picture kept

    static constexpr int kMaxFreePercent = 90;
    static constexpr double kMaxGB = 1e6;
    static constexpr int kMaxDays = 36500;

    // Reads the keys present; a value outside its range is brought into it, with a log line,
    // so a hand-edited file can never make the monitor delete every picture.
    void fromJson(QJsonObject obj);
    QJsonObject toJson() const;
};

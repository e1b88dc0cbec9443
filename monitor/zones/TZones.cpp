#include "TZones.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {
enum TProblem { P_FEW_POINTS, P_NOT_NUMBERS, P_OUTSIDE, P_COUNT };

bool readPoint(const QJsonValue& value, cv::Point2d& point, TProblem& problem) {
    const QJsonArray pair = value.toArray();
    if (!value.isArray() || pair.size() != 2 || !pair[0].isDouble() || !pair[1].isDouble()) {
        problem = P_NOT_NUMBERS;
        return false;
    }
    const double x = pair[0].toDouble();
    const double y = pair[1].toDouble();
    if (!(x >= 0 && x <= 1 && y >= 0 && y <= 1)) {
        problem = P_OUTSIDE;
        return false;
    }
    point = cv::Point2d(x, y);
    return true;
}

bool readPolygon(const QJsonValue& value, TZonePolygon& polygon, TProblem& problem) {
    const QJsonArray points = value.toArray();
    if (!value.isArray()) {
        problem = P_NOT_NUMBERS;
        return false;
    }
    for (const QJsonValue& p : points) {
        cv::Point2d point;
        if (!readPoint(p, point, problem)) return false;
        polygon.push_back(point);
    }
    if (polygon.size() >= 3) return true;
    problem = P_FEW_POINTS;
    return false;
}

std::string describe(const int (&dropped)[P_COUNT], int total) {
    static const char* const why[P_COUNT] = {"fewer than three points", "not pairs of numbers",
                                             "points outside 0 to 1"};
    int count = 0;
    std::string reasons;
    for (int i = 0; i < P_COUNT; ++i) {
        if (!dropped[i]) continue;
        count += dropped[i];
        reasons += std::string(reasons.empty() ? "" : ", ") + why[i];
    }
    if (!count) return std::string();
    return std::to_string(count) + " of " + std::to_string(total) + " zones left out (" + reasons + ")";
}
} // namespace

TZoneList zonesFromJson(const QJsonValue& value, std::string& problem) {
    TZoneList zones;
    problem.clear();
    if (value.isUndefined() || value.isNull()) return zones;
    if (!value.isArray()) {
        problem = "zones are not a list of polygons";
        return zones;
    }
    int dropped[P_COUNT] = {};
    const QJsonArray polygons = value.toArray();
    for (const QJsonValue& p : polygons) {
        TZonePolygon polygon;
        TProblem why = P_COUNT;
        if (readPolygon(p, polygon, why))
            zones.push_back(std::move(polygon));
        else
            ++dropped[why];
    }
    problem = describe(dropped, polygons.size());
    return zones;
}

QJsonArray zonesToJson(const TZoneList& zones) {
    QJsonArray list;
    for (const TZonePolygon& polygon : zones) {
        QJsonArray points;
        for (const cv::Point2d& p : polygon)
            points.append(QJsonArray{p.x, p.y});
        list.append(points);
    }
    return list;
}

bool insideZones(const TZoneList& zones, cv::Point2d point) {
    if (zones.empty()) return true;
    const cv::Point2f at(float(point.x), float(point.y));
    for (const TZonePolygon& polygon : zones) {
        const std::vector<cv::Point2f> contour(polygon.begin(), polygon.end());
        if (cv::pointPolygonTest(contour, at, false) >= 0) return true;
    }
    return false;
}

// The feet point is clamped into the picture: the person nearest the camera, legs cut off by
// the lower edge, stands where the picture ends. Feet that cannot be placed at all count, as
// they would without zones.
bool isCountedPerson(const TDetectRes& res, const TZoneList& zones, int frameWidth, int frameHeight) {
    if (res.classId != 0) return false;
    if (zones.empty() || frameWidth <= 0 || frameHeight <= 0) return true;
    const double feetX = (res.box.x + res.box.width / 2) / frameWidth;
    const double feetY = (res.box.y + res.box.height) / frameHeight;
    if (!std::isfinite(feetX) || !std::isfinite(feetY)) return true;
    return insideZones(zones, cv::Point2d(std::clamp(feetX, 0.0, 1.0), std::clamp(feetY, 0.0, 1.0)));
}

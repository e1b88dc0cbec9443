/*
 * Turns the JSON value of a camera's zones into polygons and back, and decides whether a detection
 * stands in one of them. Reading goes down from list to polygon to point, and the first fault in a
 * polygon comes back up as a TZoneProblem to be put into words. The functions share no state, and
 * the point tests take the list as it is without checking its shapes again.
 */
#include "TZones.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {
TZoneProblem readPoint(const QJsonValue& value, cv::Point2d& point) {
    const QJsonArray pair = value.toArray();
    if (!value.isArray() || pair.size() != 2 || !pair[0].isDouble() || !pair[1].isDouble())
        return ZP_NOT_NUMBERS;
    const double x = pair[0].toDouble();
    const double y = pair[1].toDouble();
    // Written as a negated range test so that NaN, which fails every comparison, is refused too.
    if (!(x >= 0 && x <= 1 && y >= 0 && y <= 1)) return ZP_OUTSIDE;
    point = cv::Point2d(x, y);
    return ZP_NONE;
}

TZoneProblem readPolygon(const QJsonValue& value, TZonePolygon& polygon) {
    if (!value.isArray()) return ZP_NOT_NUMBERS;
    for (const QJsonValue& p : value.toArray()) {
        cv::Point2d point;
        // ZP_NONE is 0, so only a fault enters the branch, and the points after it are not read.
        if (const TZoneProblem problem = readPoint(p, point)) return problem;
        polygon.push_back(point);
    }
    return polygonProblem(polygon);
}

const char* describe(TZoneProblem problem) {
    switch (problem) {
    case ZP_FEW_POINTS:
        return "has fewer than three points";
    case ZP_NOT_NUMBERS:
        return "has points that are not pairs of numbers";
    case ZP_OUTSIDE:
        return "has points outside 0 to 1";
    case ZP_NO_AREA:
        return "has no area";
    case ZP_CROSSING:
        return "has edges that cross";
    default:
        return "";
    }
}
} // namespace

TZoneList zonesFromJson(const QJsonValue& value, std::string& problem) {
    TZoneList zones;
    problem.clear();
    // A missing or null value is no fault: the list and problem both stay empty.
    if (value.isUndefined() || value.isNull()) return zones;
    if (!value.isArray()) {
        problem = "zones are not a list of polygons";
        return zones;
    }
    const QJsonArray polygons = value.toArray();
    const std::string total = std::to_string(polygons.size());
    for (int i = 0; i < polygons.size(); ++i) {
        TZonePolygon polygon;
        if (const TZoneProblem why = readPolygon(polygons[i], polygon)) {
            // Faults add up, counted from 1: "zone 2 of 3 has no area, zone 3 of 3 has edges that
            // cross".
            problem += std::string(problem.empty() ? "" : ", ") + "zone " + std::to_string(i + 1) + " of " +
                       total + " " + describe(why);
        } else {
            zones.push_back(std::move(polygon));
        }
    }
    // The good ones alone would narrow what counts to less than the user meant.
    if (!problem.empty()) zones.clear();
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
    // The point is rounded to float just as the corners are, so one lying exactly on a corner
    // still matches it.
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
    // In a 1920x1080 frame, a box at 900,500 sized 120x600 gives 0.5 and about 1.02, which is
    // clamped to 1.
    const double feetX = (res.box.x + res.box.width / 2) / frameWidth;
    const double feetY = (res.box.y + res.box.height) / frameHeight;
    // Tested before the clamp, which would pass NaN on and turn an infinity into an edge.
    if (!std::isfinite(feetX) || !std::isfinite(feetY)) return true;
    return insideZones(zones, cv::Point2d(std::clamp(feetX, 0.0, 1.0), std::clamp(feetY, 0.0, 1.0)));
}

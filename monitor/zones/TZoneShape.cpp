#include "TZoneShape.h"

#include <algorithm>
#include <cmath>

namespace {
// Twice the area of a triangle below which its corners are taken as on one line; a zone with
// less area than this is far below one pixel of any picture.
constexpr double kLineTolerance = 1e-12;
constexpr double kMinArea = 1e-9;

TZonePolygon corners(const TZonePolygon& polygon) {
    TZonePolygon out;
    for (const cv::Point2d& p : polygon)
        if (out.empty() || out.back() != p) out.push_back(p);
    while (out.size() > 1 && out.back() == out.front())
        out.pop_back();
    return out;
}

double cross(cv::Point2d o, cv::Point2d a, cv::Point2d b) {
    return (a - o).cross(b - o);
}

int side(double turn) {
    return (turn > 0) - (turn < 0);
}

bool onOneLine(const TZonePolygon& c) {
    return std::all_of(c.begin(), c.end(),
                       [&](cv::Point2d p) { return std::abs(cross(c[0], c[1], p)) < kLineTolerance; });
}

double area(const TZonePolygon& c) {
    double twice = 0;
    for (size_t i = 0; i < c.size(); ++i)
        twice += c[i].cross(c[(i + 1) % c.size()]);
    return std::abs(twice) / 2;
}

// p lies within the box of a-b; with the three on one line, on the segment.
bool within(cv::Point2d p, cv::Point2d a, cv::Point2d b) {
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

// Whether segments a-b and c-d have a point in common.
bool meet(cv::Point2d a, cv::Point2d b, cv::Point2d c, cv::Point2d d) {
    const int c1 = side(cross(a, b, c));
    const int c2 = side(cross(a, b, d));
    const int c3 = side(cross(c, d, a));
    const int c4 = side(cross(c, d, b));
    if (c1 * c2 < 0 && c3 * c4 < 0) return true;
    return (c1 == 0 && within(c, a, b)) || (c2 == 0 && within(d, a, b)) || (c3 == 0 && within(a, c, d)) ||
           (c4 == 0 && within(b, c, d));
}

// Edge i runs from corner i to the next; neighbours share one corner and may only meet there.
bool crossesItself(const TZonePolygon& c) {
    const size_t n = c.size();
    for (size_t i = 0; i < n; ++i) {
        const cv::Point2d a = c[i], b = c[(i + 1) % n], next = c[(i + 2) % n];
        const bool runsBack = side(cross(a, b, next)) == 0 && (a - b).dot(next - b) > 0;
        if (runsBack) return true;
        for (size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) continue; // neighbours through the first corner
            if (meet(a, b, c[j], c[(j + 1) % n])) return true;
        }
    }
    return false;
}
} // namespace

TZoneProblem polygonProblem(const TZonePolygon& polygon) {
    if (polygon.size() < 3) return ZP_FEW_POINTS;
    const TZonePolygon c = corners(polygon);
    if (c.size() < 3 || onOneLine(c)) return ZP_NO_AREA;
    if (crossesItself(c)) return ZP_CROSSING;
    return area(c) < kMinArea ? ZP_NO_AREA : ZP_NONE;
}

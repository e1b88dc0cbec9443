#pragma once
// Whether a polygon can be a danger zone.

#include <opencv2/core.hpp>

#include <vector>

using TZonePolygon = std::vector<cv::Point2d>;

enum TZoneProblem { ZP_NONE, ZP_FEW_POINTS, ZP_NOT_NUMBERS, ZP_OUTSIDE, ZP_NO_AREA, ZP_CROSSING };

// The faults of the shape itself: fewer than three points, no area (all on one line), or edges
// that cross or touch anywhere but at the corner they share. A point repeated in a row, or the
// first one repeated at the end, is one corner.
TZoneProblem polygonProblem(const TZonePolygon& polygon);

#pragma once
// Danger zones of a camera: polygons in fractions of the frame (0..1). A person counts when
// the bottom centre of its box, where the feet are, clamped into the frame, lies inside any
// zone (an edge or corner counts as inside). A camera without zones counts the whole frame,
// and so does a zone covering the whole frame.

#include <InferKit.h>

#include <QJsonArray>
#include <QJsonValue>

#include <opencv2/core.hpp>

#include <string>
#include <vector>

using TZonePolygon = std::vector<cv::Point2d>;
using TZoneList = std::vector<TZonePolygon>;

// The usable polygons of a "zones" value. Polygons with fewer than three points, or with
// points that are not two numbers from 0 to 1, are left out; problem then says how many and why.
TZoneList zonesFromJson(const QJsonValue& value, std::string& problem);
QJsonArray zonesToJson(const TZoneList& zones);

// Whether the point (fractions of the frame) lies inside or on any zone; true without zones.
bool insideZones(const TZoneList& zones, cv::Point2d point);
// Whether a detection counts: a person (class 0) standing in a zone of a frame of the given
// size; its feet below or beside the frame are taken at the frame's edge.
bool isCountedPerson(const TDetectRes& res, const TZoneList& zones, int frameWidth, int frameHeight);

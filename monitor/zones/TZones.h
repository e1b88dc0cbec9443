#pragma once
// Danger zones of a camera: polygons in fractions of the frame (0..1). A person counts when
// the bottom centre of its box, where the feet are, clamped into the frame, lies inside any
// zone (an edge or corner counts as inside). A camera without zones counts the whole frame,
// and so does a zone covering the whole frame.

#include "TZoneShape.h"

#include <InferKit.h>

#include <QJsonArray>
#include <QJsonValue>

#include <opencv2/core.hpp>

#include <string>
#include <vector>

using TZoneList = std::vector<TZonePolygon>;

// The zones of a "zones" value. One bad polygon (points that are not two numbers from 0 to 1,
// or a shape polygonProblem refuses) leaves none: the whole frame counts, and problem names
// each bad polygon and why.
TZoneList zonesFromJson(const QJsonValue& value, std::string& problem);
QJsonArray zonesToJson(const TZoneList& zones);

// Whether the point (fractions of the frame) lies inside or on any zone; true without zones.
bool insideZones(const TZoneList& zones, cv::Point2d point);
// Whether a detection counts: a person (class 0) standing in a zone of a frame of the given
// size; its feet below or beside the frame are taken at the frame's edge.
bool isCountedPerson(const TDetectRes& res, const TZoneList& zones, int frameWidth, int frameHeight);

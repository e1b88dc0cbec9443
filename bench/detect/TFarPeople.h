#pragma once
// How often the detector still finds people who look far away: frames of a clip shrunk and
// put on a plain grey canvas of the clip's size, detected at several infer sizes.

#include <QJsonObject>
#include <QString>

#include <vector>

class ONNX_Net;

struct TFarPeopleSetup {
    QString clip; // people in every stretch of it
    // Without a person anywhere: any person found there is a false alarm.
    std::vector<QString> emptyPictures;
    QString emptyClip;
    std::vector<int> inferSizes;
    std::vector<double> scales;
    int sampleEvery = 5; // every n-th frame of the clip
    int runs = 3;
};

// Keys far_recall_<size>_<scale>, detect_ms_<size> and detect_cost_ratio_<size> (against
// the first size, taken within each run; medians over runs), false_alarms_<size> (empty
// pictures and sampled frames of the empty clip with a person found), far_frames and
// far_empty_frames. Empty, with problem set, when the clip cannot be read.
QJsonObject farPeopleFigures(ONNX_Net& net, const TFarPeopleSetup& setup, QString& problem);

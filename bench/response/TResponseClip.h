#pragma once
// The clip a camera of bench_response plays: an empty scene cut with stretches of people at
// known frames. The empty scene is a median "clean plate" of the people clip; the people are
// the clip's own frames, stretch k showing its frames k * peopleFrames onwards, so every stretch
// shows other people doing other things; a sign the detector takes for a person is painted out
// of every frame. Encoded as a camera's main stream (the clip's size) and its sub-stream
// (640 x 360, as TStreamPair serves it).

#include <QJsonObject>
#include <QString>

#include <opencv2/core.hpp>

#include <vector>

struct TClipPlan {
    int leadInFrames = 200; // empty before the first entry, while the program starts
    int peopleFrames = 60;  // each entry
    int emptyFrames = 100;  // after each entry, for the person hold to run out
    int entries = 8;
    int tailFrames = 100; // empty after all that, so that a run ends before any camera's stream does
    bool withMain = true; // false: the sub-stream's clip serves as the main stream too (quicker to make)
};

class TResponseClip {
public:
    static constexpr int kFps = 25; // the people clip's rate, kept by the served clips

    // Builds the clips in dir from source (people_1080p25.mp4). detector is the zkv-detect tool,
    // which must find nobody in the clean plate and somebody in the first frame of every stretch.
    bool make(const QString& source, const QString& dir, const TClipPlan& plan, const QString& detector);

    QString error() const { return mError; }
    QString mainFile() const { return mMain; }
    QString subFile() const { return mSub; }
    // Per frame of the served clips: whether it shows people.
    const std::vector<bool>& people() const { return mPeople; }
    // The frames before the tail.
    int measuredFrames() const { return mMeasuredFrames; }
    // What the detector found in the plate and the stretches' first frames.
    QJsonObject checks() const { return mChecks; }

private:
    bool makePlate(const QString& source, const QString& dir, const TClipPlan& plan);
    bool checkPictures(const QString& detector, const QString& dir, int entries);
    bool encode(const QString& source, const TClipPlan& plan);

    QString mError;
    QString mMain;
    QString mSub;
    cv::Mat mPlate;
    std::vector<bool> mPeople;
    int mMeasuredFrames = 0;
    QJsonObject mChecks;
};

#pragma once
// Whether a camera's picture changed since the frame of its last full decision. A frame that
// did not keeps that decision without running the detector. Always compared with the decided
// frame, never with the previous one, so a slow walk-in adds up until it counts.

#include "zones/TZones.h"

#include <opencv2/core.hpp>

#include <memory>

class TSceneChange {
public:
    // The grey copy each frame is shrunk to.
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 90;
    // A pixel changed when its grey value moved by more than this; compression and sensor
    // noise stay below it once shrunk.
    static constexpr int kNoiseLevel = 12;
    // The picture changed when more than this share of the compared area changed, or at least
    // kMinChangedPixels: a far person's feet in a zone are a few pixels here.
    static constexpr double kChangedShare = 0.001;
    static constexpr int kMinChangedPixels = 6;
    // The compared area is the zones grown by this many pixels: a body above a zone's edge
    // changes before its feet cross it.
    static constexpr int kZoneMarginPixels = 9;

    // Shrinks frame; true when it differs from the decided frame in the zones' area (the whole
    // picture without zones), or has another size, or when there is none yet.
    bool changed(const cv::Mat& frame, const std::shared_ptr<const TZoneList>& zones);
    // The frame last given to changed() is the one decided on now.
    void decided();
    // Forgets the decided frame: the next one is a change.
    void reset();

private:
    void followZones(const std::shared_ptr<const TZoneList>& zones);

    cv::Mat mSmall;
    cv::Mat mGrey;
    cv::Mat mDecided;
    cv::Mat mDiff;
    cv::Size mFrameSize;
    cv::Mat mMask; // empty: the whole picture
    int mMaskArea = kWidth * kHeight;
    std::shared_ptr<const TZoneList> mMaskZones;
    bool mMaskMade = false;
};

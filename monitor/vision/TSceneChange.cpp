#include "vision/TSceneChange.h"

#include "health/TPictureCheck.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

bool TSceneChange::changed(const cv::Mat& frame, const std::shared_ptr<const TZoneList>& zones) {
    cv::resize(frame, mSmall, cv::Size(kWidth, kHeight), 0, 0, cv::INTER_AREA);
    toGrey(mSmall, mGrey);
    followZones(zones);
    const bool otherSize = frame.size() != mFrameSize;
    mFrameSize = frame.size();
    if (mDecided.empty() || otherSize) return true;
    cv::absdiff(mGrey, mDecided, mDiff);
    cv::threshold(mDiff, mDiff, kNoiseLevel, 255, cv::THRESH_BINARY);
    if (!mMask.empty()) cv::bitwise_and(mDiff, mMask, mDiff);
    const int limit = std::max(kMinChangedPixels, int(std::ceil(kChangedShare * mMaskArea)));
    return cv::countNonZero(mDiff) >= limit;
}

void TSceneChange::decided() {
    mGrey.copyTo(mDecided); // a copy: mGrey may share the pixels of mSmall
}

void TSceneChange::reset() {
    mDecided.release();
}

// Zones are replaced whole, so the same list means the same mask.
void TSceneChange::followZones(const std::shared_ptr<const TZoneList>& zones) {
    if (mMaskMade && zones == mMaskZones) return;
    mMaskZones = zones;
    mMaskMade = true;
    mMask.release();
    mMaskArea = kWidth * kHeight;
    if (!zones || zones->empty()) return;
    mMask = cv::Mat::zeros(kHeight, kWidth, CV_8UC1);
    // One by one: filled together, overlapping zones would cancel out where they overlap.
    for (const TZonePolygon& zone : *zones) {
        std::vector<cv::Point> points;
        for (const cv::Point2d& p : zone)
            points.emplace_back(int(std::lround(p.x * (kWidth - 1))), int(std::lround(p.y * (kHeight - 1))));
        cv::fillPoly(mMask, std::vector<std::vector<cv::Point>>{points}, cv::Scalar(255));
    }
    const int side = 2 * kZoneMarginPixels + 1;
    cv::dilate(mMask, mMask, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(side, side)));
    mMaskArea = std::max(1, cv::countNonZero(mMask));
    // A zone grown over the whole picture compares the whole picture.
    if (mMaskArea == kWidth * kHeight) mMask.release();
}

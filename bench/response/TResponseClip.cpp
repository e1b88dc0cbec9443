/*
 * Builds the test clips in three steps, each run only when the one before succeeded: a people-free
 * plate is computed as a median, an external detector checks the plate and sample pictures, and
 * GStreamer encodes plate and source frames in turn. makePlate() hands the plate to encode() in a
 * member and the pictures to checkPictures() as files in the same directory. encode() notes one
 * people flag for each frame it writes, which makes the flags an index by frame number into the
 * served clips.
 */
#include "TResponseClip.h"

#include "TStreamPair.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>

namespace {
// A man stands by the sign post of people_1080p25.mp4 from about frame 90 to frame 370, longer
// than half the clip, so a median of the whole clip keeps him. The plate is the median of every
// tenth frame outside that span.
constexpr int kPlateStep = 10;
constexpr int kStandingFrom = 90;
constexpr int kStandingTo = 370;

// The blue sign on a post at the top left scores 0.34 to 0.42 as a person in every frame, so the
// scene as shot is never empty to the detector. It is painted out of every frame, the plate's
// and the people's alike.
const cv::Rect kSignPost(285, 190, 65, 85);
// Pixels of surroundings kept on each side of the sign as material for the inpainting; half of it
// serves as the inpainting radius.
constexpr int kPaintMargin = 16;

// Works in place on a small region instead of the whole frame: the 65 x 85 sign at (285, 190)
// grows to 97 x 117 at (269, 174), clipped to the frame. The frame must hold the whole sign, so be
// at least 350 x 275, or the mask's rectangle falls outside the mask and OpenCV throws.
void paintOutSignPost(cv::Mat& frame) {
    const cv::Rect around =
        (kSignPost + cv::Point(-kPaintMargin, -kPaintMargin) + cv::Size(2 * kPaintMargin, 2 * kPaintMargin)) &
        cv::Rect(0, 0, frame.cols, frame.rows);
    cv::Mat mask(around.size(), CV_8U, cv::Scalar(0));
    mask(cv::Rect(kSignPost.tl() - around.tl(), kSignPost.size())).setTo(255);
    cv::Mat painted;
    cv::inpaint(frame(around), mask, painted, kPaintMargin / 2, cv::INPAINT_TELEA);
    painted.copyTo(frame(around));
}

// Both bounds belong to the excluded span: frames 80 and 380 are samples, 90 and 370 are not.
bool plateSample(int frame) {
    return frame % kPlateStep == 0 && (frame < kStandingFrom || frame > kStandingTo);
}

// Takes the median of each byte on its own, so of each colour channel of each pixel. There must be
// at least one frame, and all must have the same size and type and be stored without row padding,
// because data is indexed as one flat array.
cv::Mat medianOf(const std::vector<cv::Mat>& frames) {
    cv::Mat out(frames.front().size(), frames.front().type());
    const size_t bytes = out.total() * out.elemSize();
    std::vector<unsigned char> values(frames.size());
    // For an even count this is the upper of the two middle values, index 2 of 4. The iterator
    // stays valid because values is refilled but never resized.
    const auto middle = values.begin() + long(values.size() / 2);
    for (size_t i = 0; i < bytes; ++i) {
        for (size_t k = 0; k < frames.size(); ++k)
            values[k] = frames[k].data[i];
        std::nth_element(values.begin(), middle, values.end());
        out.data[i] = *middle;
    }
    return out;
}

cv::Mat subSized(const cv::Mat& frame) {
    cv::Mat small;
    cv::resize(frame, small, cv::Size(TStreamPair::kSubWidth, TStreamPair::kSubHeight), 0, 0, cv::INTER_AREA);
    return small;
}

QString entryPicture(const QString& dir, int entry) {
    return QDir(dir).filePath(QString("entry-%1.png").arg(entry));
}

// Persons (class 0) per picture in zkv-detect's answer.
int persons(const QJsonValue& detections) {
    int count = 0;
    for (const QJsonValue& d : detections.toArray())
        if (d.toObject().value("classId").toInt() == 0) ++count;
    return count;
}
} // namespace

bool TResponseClip::make(const QString& source, const QString& dir, const TClipPlan& plan,
                         const QString& detector) {
    mMain = QDir(dir).filePath("main.mp4");
    mSub = QDir(dir).filePath("sub.mp4");
    return makePlate(source, dir, plan) && checkPictures(detector, dir, plan.entries) && encode(source, plan);
}

// The plate, and the first frame of every stretch at the sub-stream's size, as pictures in dir.
bool TResponseClip::makePlate(const QString& source, const QString& dir, const TClipPlan& plan) {
    cv::VideoCapture capture(source.toStdString());
    std::vector<cv::Mat> samples;
    cv::Mat frame;
    int frames = 0;
    for (; capture.read(frame); ++frames) {
        const bool sample = plateSample(frames);
        // With 60 people frames and 8 entries these are frames 0, 60, 120 and so on to 420, the
        // same frames that encode() puts at the start of each stretch.
        const bool first = frames % plan.peopleFrames == 0 && frames / plan.peopleFrames < plan.entries;
        if (sample || first) paintOutSignPost(frame);
        // The clone is needed because the next read may reuse the frame's buffer, which would
        // leave all samples showing the same picture.
        if (sample) samples.push_back(frame.clone());
        if (first) cv::imwrite(entryPicture(dir, frames / plan.peopleFrames).toStdString(), subSized(frame));
    }
    // The default plan needs 8 * 60 = 480 source frames.
    if (frames < plan.entries * plan.peopleFrames || samples.size() < 3) {
        mError = QString("%1 gave %2 frames; %3 entries of %4 frames need more")
                     .arg(source)
                     .arg(frames)
                     .arg(plan.entries)
                     .arg(plan.peopleFrames);
        return false;
    }
    mPlate = medianOf(samples);
    return cv::imwrite(QDir(dir).filePath("plate.png").toStdString(), mPlate) &&
           cv::imwrite(QDir(dir).filePath("plate-sub.png").toStdString(), subSized(mPlate));
}

bool TResponseClip::checkPictures(const QString& detector, const QString& dir, int entries) {
    // The order matters: the two plates take indexes 0 and 1, so entry k is found at k + 2 below.
    QStringList pictures{QDir(dir).filePath("plate.png"), QDir(dir).filePath("plate-sub.png")};
    for (int k = 0; k < entries; ++k)
        pictures << entryPicture(dir, k);
    QProcess detect;
    detect.start(detector, pictures);
    // The detector gets five minutes for all the pictures together.
    if (!detect.waitForFinished(300000) || detect.exitStatus() != QProcess::NormalExit ||
        detect.exitCode() != 0) {
        mError = detector + " failed: " + QString::fromLocal8Bit(detect.readAllStandardError());
        return false;
    }
    const QJsonObject found = QJsonDocument::fromJson(detect.readAllStandardOutput()).object();
    const int onPlate = persons(found.value(pictures[0])) + persons(found.value(pictures[1]));
    QJsonArray perEntry;
    int without = 0;
    for (int k = 0; k < entries; ++k) {
        perEntry.append(persons(found.value(pictures[k + 2])));
        if (perEntry.last().toInt() == 0) ++without;
    }
    // Stored before the verdict, so checks() shows what was found even when the clip is rejected.
    mChecks = QJsonObject{{"plate_persons", onPlate},
                          {"entry_first_frame_persons", perEntry},
                          {"plate_frames", QString("every %1th frame but %2-%3 of the people clip, sign post "
                                                   "painted out")
                                               .arg(kPlateStep)
                                               .arg(kStandingFrom)
                                               .arg(kStandingTo)}};
    if (onPlate > 0) mError = QString("the detector finds %1 persons in the clean plate").arg(onPlate);
    if (without > 0)
        mError = QString("the detector finds nobody in the first frame of %1 entries").arg(without);
    return onPlate == 0 && without == 0;
}

namespace {
const char* const kSubEncoder = "openh264enc bitrate=1000000 gop-size=50 ! h264parse ! mp4mux";

// Both streams from frames of the clip's size, or only the sub-stream from frames of its size.
QString encoderPipeline(const QString& main, const QString& sub, bool withMain) {
    if (!withMain)
        return QString("appsrc ! videoconvert ! video/x-raw,format=I420 ! %1 ! filesink location=\"%2\"")
            .arg(kSubEncoder, sub);
    // The queues give each branch of the tee its own thread; without them one branch waiting for
    // data could stall the other.
    return QString("appsrc ! videoconvert ! video/x-raw,format=I420 ! tee name=t "
                   "t. ! queue ! openh264enc bitrate=2000000 gop-size=50 ! h264parse ! mp4mux ! filesink "
                   "location=\"%1\" t. ! queue ! videoscale ! video/x-raw,width=%3,height=%4 ! %5 ! filesink "
                   "location=\"%2\"")
        .arg(main, sub)
        .arg(TStreamPair::kSubWidth)
        .arg(TStreamPair::kSubHeight)
        .arg(kSubEncoder);
}
} // namespace

bool TResponseClip::encode(const QString& source, const TClipPlan& plan) {
    // With one clip for both streams the two paths are equal, and the size check at the end looks
    // at the same file twice.
    if (!plan.withMain) mMain = mSub;
    const QString pipeline = encoderPipeline(mMain, mSub, plan.withMain);
    // The writer is opened with this plate's size, so people frames have to be brought to the same
    // size before they are written.
    const cv::Mat plate = plan.withMain ? mPlate : subSized(mPlate);
    cv::VideoWriter writer(pipeline.toStdString(), cv::CAP_GSTREAMER, 0, kFps, plate.size(), true);
    cv::VideoCapture capture(source.toStdString());
    if (!writer.isOpened() || !capture.isOpened()) {
        mError = "cannot encode the clips with GStreamer: " + pipeline;
        return false;
    }
    mPeople.clear();
    // Writes and flags go together here and in the loop below, which keeps mPeople as long as the
    // clip.
    const auto empty = [&](int frames) {
        for (int i = 0; i < frames; ++i)
            writer.write(plate);
        mPeople.insert(mPeople.end(), size_t(frames), false);
    };
    empty(plan.leadInFrames);
    cv::Mat frame;
    for (int k = 0; k < plan.entries; ++k) {
        // The count is tested before the read, so no source frame is lost between stretches and
        // stretch k starts exactly at frame k * peopleFrames.
        for (int i = 0; i < plan.peopleFrames && capture.read(frame); ++i) {
            paintOutSignPost(frame);
            writer.write(plan.withMain ? frame : subSized(frame));
            mPeople.push_back(true);
        }
        empty(plan.emptyFrames);
    }
    // Taken before the tail is added: 200 + 8 * (60 + 100) = 1480 with the default plan, which is
    // also the number of the first tail frame, counting from 0.
    mMeasuredFrames = int(mPeople.size());
    empty(plan.tailFrames);
    // The release ends the pipeline, and mp4mux finishes its files only then, so the sizes are
    // checked afterwards.
    writer.release();
    if (QFileInfo(mMain).size() > 0 && QFileInfo(mSub).size() > 0) return true;
    mError = "the encoded clips are empty: " + pipeline;
    return false;
}

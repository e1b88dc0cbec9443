/*
 * Samples a clip, keeps the frames in which the net finds a person at full size, pastes shrunken
 * copies on grey canvases and counts how often a person is found there again. farPeopleFigures
 * drives this: the kept frames are the denominator of recall, each run adds one value per size and
 * scale, and medians over the runs go into the JSON. The net's infer size is state shared by all
 * steps, so each sets it before detecting, and the last one used stays set on return.
 */
#include "TFarPeople.h"

#include "BenchTiming.h"

#include <InferKit.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <map>
#include <utility>

namespace {

const cv::Scalar kCanvasGrey(128, 128, 128);

struct TFarFrame {
    cv::Mat canvas;
    cv::Rect2d placed; // where the shrunk frame lies on the canvas
    double scale;
};

using TSizeScale = std::pair<int, double>;

// Three significant digits, so 0.25 stays "0.25"; scales that differ only beyond them would share
// one key.
QString scaleKey(double scale) {
    return QString::number(scale, 'g', 3);
}

TFarFrame farAway(const cv::Mat& frame, double scale) {
    cv::Mat small;
    cv::resize(frame, small, cv::Size(), scale, scale, cv::INTER_AREA);
    cv::Mat canvas(frame.size(), frame.type(), kCanvasGrey);
    // Centred: a 1920 x 1080 frame at 0.25 becomes 480 x 270, placed at x 720, y 405.
    const cv::Rect placed((frame.cols - small.cols) / 2, (frame.rows - small.rows) / 2, small.cols,
                          small.rows);
    // canvas(placed) is a view on the canvas's own pixels; equal size and type let copyTo write
    // into it instead of allocating anew.
    small.copyTo(canvas(placed));
    return {canvas, cv::Rect2d(placed), scale};
}

// A person whose box centre lies in area: a box on the bare canvas is not a find.
bool personIn(const std::vector<TDetectRes>& found, const cv::Rect2d& area) {
    for (const TDetectRes& res : found)
        if (res.classId == 0 &&
            area.contains(cv::Point2d(res.box.x + res.box.width / 2, res.box.y + res.box.height / 2)))
            return true;
    return false;
}

std::vector<cv::Mat> sampledFrames(const QString& clip, int every) {
    cv::VideoCapture video(clip.toStdString());
    std::vector<cv::Mat> frames;
    cv::Mat frame;
    // With every at 5 this keeps frames 0, 5, 10; every must not be 0. The clone is needed because
    // the next read may reuse frame's buffer.
    for (int i = 0; video.read(frame); ++i)
        if (i % every == 0) frames.push_back(frame.clone());
    return frames;
}

bool hasPerson(ONNX_Net& net, const cv::Mat& frame) {
    return personIn(net.detectImg(frame), cv::Rect2d(0, 0, frame.cols, frame.rows));
}

// The sampled frames whose unshrunk picture shows a person at the default infer size.
std::vector<cv::Mat> framesWithPeople(ONNX_Net& net, const std::vector<cv::Mat>& sampled) {
    net.setInferSize(kInferSizeDefault);
    std::vector<cv::Mat> frames;
    for (const cv::Mat& frame : sampled)
        if (hasPerson(net, frame)) frames.push_back(frame);
    return frames;
}

std::vector<cv::Mat> emptyFrames(const TFarPeopleSetup& setup) {
    std::vector<cv::Mat> frames = sampledFrames(setup.emptyClip, setup.sampleEvery);
    for (const QString& path : setup.emptyPictures) {
        const cv::Mat picture = cv::imread(path.toStdString(), cv::IMREAD_COLOR);
        // imread returns an empty Mat for a picture it cannot read; skipping it keeps it out of
        // far_empty_frames too.
        if (!picture.empty()) frames.push_back(picture);
    }
    return frames;
}

// One pass over every far frame at every size, sizes alternating so a passing load on the
// machine weighs on all alike: finds per size and scale, and the time of each detection.
void farRun(ONNX_Net& net, const std::vector<TFarFrame>& far, const std::vector<int>& sizes,
            std::map<TSizeScale, int>& finds, std::map<int, std::vector<double>>& ms) {
    for (const TFarFrame& one : far)
        for (int size : sizes) {
            net.setInferSize(size);
            // Declared outside the timed call, so the check for a person adds nothing to the time.
            std::vector<TDetectRes> found;
            ms[size].push_back(elapsedMs([&] { found = net.detectImg(one.canvas); }));
            if (personIn(found, one.placed)) ++finds[{size, one.scale}];
        }
}

int falseAlarms(ONNX_Net& net, const std::vector<cv::Mat>& empty, int size) {
    net.setInferSize(size);
    return int(std::count_if(empty.begin(), empty.end(),
                             [&](const cv::Mat& frame) { return hasPerson(net, frame); }));
}

} // namespace

QJsonObject farPeopleFigures(ONNX_Net& net, const TFarPeopleSetup& setup, QString& problem) {
    const std::vector<cv::Mat> sampled = sampledFrames(setup.clip, setup.sampleEvery);
    const std::vector<cv::Mat> frames = framesWithPeople(net, sampled);
    if (frames.empty()) {
        problem = "no frame with a person read from " + setup.clip;
        return {};
    }
    std::vector<TFarFrame> far;
    for (const cv::Mat& frame : frames)
        for (double scale : setup.scales)
            far.push_back(farAway(frame, scale));

    std::map<TSizeScale, std::vector<double>> recalls;
    std::map<int, std::vector<double>> runMs;
    std::map<int, std::vector<double>> costRatios;
    // The size list must not be empty; its first entry is the base of the cost ratios.
    const int baseSize = setup.inferSizes.front();
    for (int run = 0; run < setup.runs; ++run) {
        std::map<TSizeScale, int> finds;
        std::map<int, std::vector<double>> ms;
        farRun(net, far, setup.inferSizes, finds, ms);
        for (int size : setup.inferSizes) {
            runMs[size].push_back(median(ms[size]));
            // With medians of 30 ms here and 20 ms at the base size, the ratio is 1.5.
            costRatios[size].push_back(median(ms[size]) / median(ms[baseSize]));
            // A pair never found has no entry yet, and operator[] supplies 0; 30 finds in 40
            // frames give 0.75.
            for (double scale : setup.scales)
                recalls[{size, scale}].push_back(double(finds[{size, scale}]) / double(frames.size()));
        }
    }

    QJsonObject figures;
    figures["far_frames"] = int(frames.size());
    figures["far_frames_sampled"] = int(sampled.size());
    const std::vector<cv::Mat> empty = emptyFrames(setup);
    figures["far_empty_frames"] = int(empty.size());
    for (int size : setup.inferSizes) {
        const QString s = QString::number(size);
        figures["detect_ms_" + s] = median(runMs[size]);
        // The base size against itself would be 1, so it gets no key.
        if (size != baseSize) figures["detect_cost_ratio_" + s] = median(costRatios[size]);
        figures["false_alarms_" + s] = falseAlarms(net, empty, size);
        for (double scale : setup.scales)
            figures["far_recall_" + s + "_" + scaleKey(scale)] = median(recalls[{size, scale}]);
    }
    return figures;
}

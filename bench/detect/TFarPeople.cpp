#include "TFarPeople.h"

#include "BenchTiming.h"

#include <InferKit.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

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

QString scaleKey(double scale) {
    return QString::number(scale, 'g', 3);
}

TFarFrame farAway(const cv::Mat& frame, double scale) {
    cv::Mat small;
    cv::resize(frame, small, cv::Size(), scale, scale, cv::INTER_AREA);
    cv::Mat canvas(frame.size(), frame.type(), kCanvasGrey);
    const cv::Rect placed((frame.cols - small.cols) / 2, (frame.rows - small.rows) / 2, small.cols,
                          small.rows);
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

// The sampled frames whose unshrunk picture shows a person at the default infer size.
std::vector<cv::Mat> framesWithPeople(ONNX_Net& net, const TFarPeopleSetup& setup, int& sampled) {
    cv::VideoCapture video(setup.clip.toStdString());
    std::vector<cv::Mat> frames;
    cv::Mat frame;
    net.setInferSize(kInferSizeDefault);
    sampled = 0;
    for (int i = 0; video.read(frame); ++i) {
        if (i % setup.sampleEvery) continue;
        ++sampled;
        const cv::Rect2d whole(0, 0, frame.cols, frame.rows);
        if (personIn(net.detectImg(frame), whole)) frames.push_back(frame.clone());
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
            std::vector<TDetectRes> found;
            ms[size].push_back(elapsedMs([&] { found = net.detectImg(one.canvas); }));
            if (personIn(found, one.placed)) ++finds[{size, one.scale}];
        }
}

int falseAlarms(ONNX_Net& net, const std::vector<QString>& pictures, int size) {
    net.setInferSize(size);
    int alarms = 0;
    for (const QString& path : pictures) {
        const cv::Mat picture = cv::imread(path.toStdString(), cv::IMREAD_COLOR);
        if (personIn(net.detectImg(picture), cv::Rect2d(0, 0, picture.cols, picture.rows))) ++alarms;
    }
    return alarms;
}

} // namespace

QJsonObject farPeopleFigures(ONNX_Net& net, const TFarPeopleSetup& setup, QString& problem) {
    int sampled = 0;
    const std::vector<cv::Mat> frames = framesWithPeople(net, setup, sampled);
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
    for (int run = 0; run < setup.runs; ++run) {
        std::map<TSizeScale, int> finds;
        std::map<int, std::vector<double>> ms;
        farRun(net, far, setup.inferSizes, finds, ms);
        for (int size : setup.inferSizes) {
            runMs[size].push_back(median(ms[size]));
            for (double scale : setup.scales)
                recalls[{size, scale}].push_back(double(finds[{size, scale}]) / double(frames.size()));
        }
    }

    QJsonObject figures;
    figures["far_frames"] = int(frames.size());
    figures["far_frames_sampled"] = sampled;
    figures["far_empty_pictures"] = int(setup.emptyPictures.size());
    for (int size : setup.inferSizes) {
        const QString s = QString::number(size);
        figures["detect_ms_" + s] = median(runMs[size]);
        figures["false_alarms_" + s] = falseAlarms(net, setup.emptyPictures, size);
        for (double scale : setup.scales)
            figures["far_recall_" + s + "_" + scaleKey(scale)] = median(recalls[{size, scale}]);
    }
    return figures;
}

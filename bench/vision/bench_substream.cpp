// bench_substream: does detection on a camera's sub-stream find the persons it finds on the
// main stream? The 1080p25 clip (main) and the same clip at 640 x 360 (sub, as bench_rtsp_pair
// serves it) are decoded frame for frame, every tenth frame goes through the detector at
// inferSize 416 (416 x 256 for both), and the persons found on the sub-stream are matched to
// those found on the main stream (IoU >= 0.5, boxes in fractions of the picture). Prints the
// recall and precision of the sub-stream against the main stream as JSON.
#include "TStreamPair.h"

#include <InferKit.h>

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr int kFrames = 500; // the whole clip
constexpr int kEvery = 10;
constexpr double kIou = 0.5;
constexpr double kThreshold = 0.3;

// Every kEvery-th frame of clip as PNG files in folder, in order.
bool extractFrames(const QString& clip, const QString& folder, QStringList& files) {
    QProcess decode;
    const QString pipeline =
        QString("-q filesrc location=\"%1\" ! qtdemux ! h264parse ! avdec_h264 ! identity "
                "eos-after=%2 ! videorate ! video/x-raw,framerate=25/%3 ! videoconvert ! "
                "pngenc ! multifilesink location=\"%4\"")
            .arg(clip)
            .arg(kFrames)
            .arg(kEvery)
            .arg(folder + "/%05d.png");
    decode.start("gst-launch-1.0", QProcess::splitCommand(pipeline));
    if (!decode.waitForFinished(600000) || decode.exitCode() != 0) return false;
    for (const QString& name : QDir(folder).entryList({"*.png"}, QDir::Files, QDir::Name))
        files << QDir(folder).filePath(name);
    return !files.isEmpty();
}

// Persons in fractions of the picture.
std::vector<cv::Rect2d> persons(ONNX_Net& net, const QString& file) {
    const cv::Mat frame = cv::imread(file.toStdString(), cv::IMREAD_COLOR);
    std::vector<cv::Rect2d> found;
    for (const TDetectRes& d : net.detectImg(frame))
        if (d.classId == 0)
            found.emplace_back(d.box.x / frame.cols, d.box.y / frame.rows, d.box.width / frame.cols,
                               d.box.height / frame.rows);
    return found;
}

double iou(const cv::Rect2d& a, const cv::Rect2d& b) {
    const double overlap = (a & b).area();
    return overlap / (a.area() + b.area() - overlap);
}

// Pairs each reference box with the best free box at IoU >= kIou, best pairs first.
int matched(const std::vector<cv::Rect2d>& reference, const std::vector<cv::Rect2d>& other) {
    std::vector<std::pair<double, std::pair<size_t, size_t>>> pairs;
    for (size_t i = 0; i < reference.size(); ++i)
        for (size_t j = 0; j < other.size(); ++j)
            if (iou(reference[i], other[j]) >= kIou) pairs.push_back({iou(reference[i], other[j]), {i, j}});
    std::sort(pairs.rbegin(), pairs.rend());
    std::vector<bool> usedRef(reference.size()), usedOther(other.size());
    int count = 0;
    for (const auto& p : pairs) {
        if (usedRef[p.second.first] || usedOther[p.second.second]) continue;
        usedRef[p.second.first] = usedOther[p.second.second] = true;
        ++count;
    }
    return count;
}

int fail(const QString& text) {
    std::fprintf(stderr, "bench_substream: %s\n", qPrintable(text));
    return 1;
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QString bin = QCoreApplication::applicationDirPath();
    const QString clip = QString(ZKV_SHARED_DIR) + "/media/people_1080p25.mp4";
    const TStreamPair pair(bin, clip);
    QTemporaryDir frames;
    QDir().mkpath(frames.filePath("main"));
    QDir().mkpath(frames.filePath("sub"));
    QStringList mainFrames, subFrames;
    if (!pair.isValid()) return fail("no sub-stream clip: " + pair.error());
    if (!extractFrames(clip, frames.filePath("main"), mainFrames) ||
        !extractFrames(pair.subClip(), frames.filePath("sub"), subFrames) ||
        mainFrames.size() != subFrames.size())
        return fail("the clips cannot be decoded frame for frame");

    ONNX_Net net((bin + "/models/yolox_nano.onnx").toStdString());
    if (!net.isLoaded()) return fail(QString::fromStdString(net.lastError()));
    net.setInferSize(kInferSizeDefault);
    net.setConfThresh(kThreshold);
    int onMain = 0, onSub = 0, both = 0;
    for (int i = 0; i < mainFrames.size(); ++i) {
        const std::vector<cv::Rect2d> reference = persons(net, mainFrames[i]);
        const std::vector<cv::Rect2d> found = persons(net, subFrames[i]);
        onMain += int(reference.size());
        onSub += int(found.size());
        both += matched(reference, found);
    }
    const QJsonObject out{{"substream_frames", mainFrames.size()},
                          {"substream_persons_main", onMain},
                          {"substream_persons_sub", onSub},
                          {"substream_recall_vs_main", onMain ? double(both) / onMain : 1.0},
                          {"substream_precision_vs_main", onSub ? double(both) / onSub : 1.0}};
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Indented).constData());
    return 0;
}

// bench_detect [--out FILE] [--model FILE] [--square-model FILE] [--runs N] [--iterations N]
//              [--far-runs N] [--far-every N]
// Times ONNX_Net::detectImg on a 1920 x 1080 frame three ways in the same run: on the model
// of free input size (the input fitted to the frame), against the bare model run on the same,
// already prepared input (same session options), so the ratio shows what pre-processing and
// decoding add; and through the square input of the fixed-size model, so the ratio shows what
// fitting the input saves. Then the far-people table: recall on the clip's people shrunk to
// look far away, the time per detection and the false alarms on pictures without people, at
// each of several infer sizes. Prints the figures as JSON; --out merges them into FILE.

#include "BenchTiming.h"

#include <InferKit.h>
#include <Letterbox.h>
#include <OrtModel.h>
#include <ZKQBase.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#ifdef ZKV_BENCH_VIDEOIO
#include "TFarPeople.h"

#include <QDir>

#include <opencv2/videoio.hpp>
#endif

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

const cv::Size kFrameSize(1920, 1080);
constexpr int kWarmUp = 5;
constexpr int kFrameIndex = 100; // 4 s into the clip: several people in view

QString sharedDir() {
    const QByteArray env = qgetenv("ZKV_SHARED_DIR");
    return env.isEmpty() ? QString(ZKV_SHARED_DIR) : QString::fromLocal8Bit(env);
}

// A camera-sized frame: from the 1080p clip when video can be read, else a picture scaled up.
cv::Mat benchFrame() {
#ifdef ZKV_BENCH_VIDEOIO
    cv::VideoCapture video((sharedDir() + "/media/people_1080p25.mp4").toStdString());
    cv::Mat frame;
    for (int i = 0; i <= kFrameIndex && video.read(frame); ++i) {
    }
    if (frame.size() == kFrameSize) return frame.clone();
#endif
    cv::Mat picture =
        cv::imread((sharedDir() + "/media/pictures/person_1000.jpg").toStdString(), cv::IMREAD_COLOR);
    if (picture.empty()) return picture;
    cv::Mat scaled;
    cv::resize(picture, scaled, kFrameSize);
    return scaled;
}

using TCalls = std::vector<std::function<void()>>;

// Median milliseconds of each call over iterations; the calls alternate, so a passing load
// on the machine weighs on all alike.
std::vector<double> medianMs(int iterations, const TCalls& calls) {
    std::vector<std::vector<double>> ms(calls.size());
    for (int i = 0; i < iterations; ++i)
        for (size_t c = 0; c < calls.size(); ++c)
            ms[c].push_back(elapsedMs(calls[c]));
    std::vector<double> medians;
    for (const std::vector<double>& one : ms)
        medians.push_back(median(one));
    return medians;
}

// Loads a detector, or says why it cannot.
bool loadNet(const QString& path, std::unique_ptr<ONNX_Net>& net, QString& problem) {
    net = std::make_unique<ONNX_Net>(path.toStdString());
    if (!net->isLoaded()) problem = QString::fromStdString(net->lastError());
    net->setConfThresh(0.3);
    return net->isLoaded();
}

int fail(const QString& text) {
    std::fprintf(stderr, "bench_detect: %s\n", text.toLocal8Bit().constData());
    return 1;
}

#ifdef ZKV_BENCH_VIDEOIO
TFarPeopleSetup farSetup(int runs, int every) {
    TFarPeopleSetup setup;
    setup.clip = sharedDir() + "/media/people.mp4";
    setup.emptyClip = sharedDir() + "/media/no_people.mp4";
    const QDir pictures(sharedDir() + "/media/pictures");
    for (const QString& name : pictures.entryList({"empty_*.jpg"}, QDir::Files, QDir::Name))
        setup.emptyPictures.push_back(pictures.filePath(name));
    setup.inferSizes = {416, 544, 640};
    setup.scales = {0.25, 0.18};
    setup.runs = runs;
    setup.sampleEvery = every;
    return setup;
}
#endif

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption out("out", "Merge the figures into this JSON file.", "FILE");
    const QCommandLineOption model("model", "ONNX model of free input size.", "FILE",
                                   sharedDir() + "/models/dynamic/yolox_nano.onnx");
    const QCommandLineOption squareModel("square-model", "The same model with a fixed square input.", "FILE",
                                         sharedDir() + "/models/yolox_nano.onnx");
    const QCommandLineOption runs("runs", "Timed runs.", "N", "5");
    const QCommandLineOption iterations("iterations", "Calls per run.", "N", "30");
    const QCommandLineOption farRuns("far-runs", "Runs of the far-people table.", "N", "3");
    const QCommandLineOption farEvery("far-every", "The far-people table takes every N-th frame.", "N", "5");
    parser.addHelpOption();
    parser.addOptions({out, model, squareModel, runs, iterations, farRuns, farEvery});
    parser.process(app);
    const int runCount = std::max(1, parser.value(runs).toInt());
    const int iterationCount = std::max(1, parser.value(iterations).toInt());

    const cv::Mat frame = benchFrame();
    if (frame.empty()) return fail("no benchmark frame under " + sharedDir());
    std::unique_ptr<ONNX_Net> net;
    std::unique_ptr<ONNX_Net> squareNet;
    QString problem;
    if (!loadNet(parser.value(model), net, problem) ||
        !loadNet(parser.value(squareModel), squareNet, problem))
        return fail(problem);
    inferkit::TOrtModel raw;
    if (!raw.load(parser.value(model).toStdString())) return fail(QString::fromStdString(raw.error()));
    if (!raw.hasFreeInput()) return fail(parser.value(model) + " has a fixed input size");
    // The bare run gets the input detectImg prepares for this frame.
    const cv::Size input = inferkit::fittedInputSize(frame.size(), net->inferSize());
    inferkit::TOrtBuffers buffers;
    buffers.fit(input.width, input.height, raw.outputColumns());
    inferkit::TLetterbox letterbox;
    letterbox.apply(frame, buffers.input(), input.width, input.height);
    std::string error;
    if (!raw.run(buffers, error)) return fail(QString::fromStdString(error));

    // Two pairs, each alternating two sessions so both calls find the caches alike: the
    // detector against the bare run, and the detector against the square input. Ratios are
    // taken within each run, so load from other programs weighs on both sides.
    const auto detect = [&] { net->detectImg(frame); };
    const TCalls overheadPair = {detect, [&] { raw.run(buffers, error); }};
    const TCalls squarePair = {detect, [&] { squareNet->detectImg(frame); }};
    medianMs(kWarmUp, overheadPair);
    medianMs(kWarmUp, squarePair);
    std::vector<double> detectMs, sessionMs, squareMs, overheadRatios, speedups;
    for (int run = 0; run < runCount; ++run) {
        const std::vector<double> overhead = medianMs(iterationCount, overheadPair);
        const std::vector<double> square = medianMs(iterationCount, squarePair);
        detectMs.insert(detectMs.end(), {overhead[0], square[0]});
        sessionMs.push_back(overhead[1]);
        squareMs.push_back(square[1]);
        overheadRatios.push_back(overhead[0] / overhead[1]);
        speedups.push_back(square[1] / square[0]);
    }

    QJsonObject figures;
    figures["detect_input"] = QString("%1 x %2").arg(input.width).arg(input.height);
    figures["detect_ms_median"] = median(detectMs);
    figures["raw_session_ms_median"] = median(sessionMs);
    figures["detect_overhead_ratio"] = median(overheadRatios);
    figures["detect_square_ms_median"] = median(squareMs);
    figures["rect_speedup"] = median(speedups);
#ifdef ZKV_BENCH_VIDEOIO
    const QJsonObject far = farPeopleFigures(
        *net,
        farSetup(std::max(1, parser.value(farRuns).toInt()), std::max(1, parser.value(farEvery).toInt())),
        problem);
    if (far.isEmpty()) return fail(problem);
    for (auto it = far.begin(); it != far.end(); ++it)
        figures[it.key()] = it.value();
#endif
    std::printf("%s\n", QJsonDocument(figures).toJson(QJsonDocument::Indented).constData());

    if (parser.isSet(out)) {
        const QString path = parser.value(out);
        QJsonObject all;
        if (QFileInfo::exists(path) && !zkq::JsonObjectFromFile(path, all))
            return fail(path + " holds no JSON object; left as it is");
        for (auto it = figures.begin(); it != figures.end(); ++it)
            all[it.key()] = it.value();
        if (!zkq::JsonObjectSaveToFile(all, path)) return fail("cannot write " + path);
    }
    return 0;
}

// bench_detect [--out FILE] [--model FILE] [--runs N] [--iterations N]
// Times ONNX_Net::detectImg on a 1920 x 1080 frame against the bare model run on the same,
// already prepared input (same process, same session options), so the ratio shows what
// pre-processing and decoding add. Prints the figures as JSON; --out merges them into FILE.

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
#include <opencv2/videoio.hpp>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <utility>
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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double elapsedMs(const std::function<void()>& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Median milliseconds of each call over iterations; the calls alternate, so a passing load
// on the machine weighs on both alike.
std::pair<double, double> medianMs(int iterations, const std::function<void()>& first,
                                   const std::function<void()>& second) {
    std::vector<double> firstMs;
    std::vector<double> secondMs;
    for (int i = 0; i < iterations; ++i) {
        firstMs.push_back(elapsedMs(first));
        secondMs.push_back(elapsedMs(second));
    }
    return {median(firstMs), median(secondMs)};
}

int fail(const QString& text) {
    std::fprintf(stderr, "bench_detect: %s\n", text.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption out("out", "Merge the figures into this JSON file.", "FILE");
    const QCommandLineOption model("model", "ONNX model.", "FILE", sharedDir() + "/models/yolox_nano.onnx");
    const QCommandLineOption runs("runs", "Timed runs.", "N", "5");
    const QCommandLineOption iterations("iterations", "Calls per run.", "N", "30");
    parser.addHelpOption();
    parser.addOptions({out, model, runs, iterations});
    parser.process(app);
    const int runCount = std::max(1, parser.value(runs).toInt());
    const int iterationCount = std::max(1, parser.value(iterations).toInt());

    const cv::Mat frame = benchFrame();
    if (frame.empty()) return fail("no benchmark frame under " + sharedDir());
    const std::string modelPath = parser.value(model).toStdString();
    ONNX_Net net(modelPath);
    inferkit::TOrtModel raw;
    if (!net.isLoaded() || !raw.load(modelPath))
        return fail(QString::fromStdString(net.lastError() + raw.error()));
    net.setConfThresh(0.3);
    inferkit::TLetterbox letterbox;
    letterbox.apply(frame, raw.input(), raw.inputWidth(), raw.inputHeight());

    const auto detect = [&] { net.detectImg(frame); };
    const auto session = [&] { raw.run(); };
    medianMs(kWarmUp, detect, session);
    std::vector<double> detectMs;
    std::vector<double> sessionMs;
    for (int run = 0; run < runCount; ++run) {
        const auto [detectRun, sessionRun] = medianMs(iterationCount, detect, session);
        detectMs.push_back(detectRun);
        sessionMs.push_back(sessionRun);
    }

    QJsonObject figures;
    figures["detect_ms_median"] = median(detectMs);
    figures["raw_session_ms_median"] = median(sessionMs);
    figures["detect_overhead_ratio"] = median(detectMs) / median(sessionMs);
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

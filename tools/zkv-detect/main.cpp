// zkv-detect [--model FILE] [--threshold T] [--size N] [--zones JSON] PICTURE...
// Runs the monitor's person detector on picture files and prints one JSON object that maps
// each picture to its detections, boxes in picture pixels; with zones, whether each counts.

#include <InferKit.h>
#include <TZones.h>
#include <zkvFunctions.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdio>

namespace {

// Turns the command line into a TOptions, loads one network, runs it over the pictures in turn and
// prints a single JSON object at the end. parseOptions and parseZones check the options before a
// model is looked for, so a usage error costs no loading. The JSON and requested help go to stdout
// and messages to stderr, so a script can still parse the output when some picture could not be
// read.
enum TExitCode { EC_OK = 0, EC_UNREADABLE = 1, EC_USAGE = 2, EC_MODEL = 3 };

// Shown by the help text. The exit codes named here must stay in step with TExitCode, and the keys
// with what toJson inserts.
const char* const kDescription =
    "Prints the detections of each picture as JSON: {picture: [{classId, score, x, y, width, height}]};\n"
    "with --zones each also has \"counted\": whether it is a person standing in a zone.\n"
    "Exit codes: 0 all pictures read, 1 some picture unreadable (its list is empty),\n"
    "2 bad options, 3 the model cannot be found or loaded.";

// The defaults hold for options that are not given. An empty model means defaultModel is asked,
// and withZones records that --zones was accepted, so that toJson adds "counted" only then.
struct TOptions {
    QString model;
    double threshold = 0.3;
    int size = kInferSizeDefault;
    bool withZones = false;
    TZoneList zones;
    QStringList pictures;
};

void printError(const QString& text) {
    std::fprintf(stderr, "zkv-detect: %s\n", text.toLocal8Bit().constData());
}

// Unlike the monitor, which counts the whole picture when a polygon is bad, a zone being tried
// must be right.
bool parseZones(const QString& text, TOptions& options, QString& problem) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    std::string why;
    // array() is empty when the text did not parse or holds something other than an array, so this
    // call is harmless then. The check below runs second on purpose: its message replaces whatever
    // zonesFromJson said about that empty list.
    options.zones = zonesFromJson(document.array(), why);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        why = "zones are not a JSON list of polygons";
    if (!why.empty()) {
        problem = QString::fromStdString(why);
        return false;
    }
    options.withZones = true;
    return true;
}

// Asked twice: parseOptions uses it to skip the remaining checks, and main to print the help. Both
// names exist once addHelpOption has run.
bool helpWanted(const QCommandLineParser& parser) {
    return parser.isSet("help") || parser.isSet("help-all");
}

// False with problem set when the command line cannot be used.
bool parseOptions(QCommandLineParser& parser, const QStringList& args, TOptions& options, QString& problem) {
    const QCommandLineOption model(
        "model", "ONNX model (default: the first .onnx in models/ beside the tool).", "FILE");
    const QCommandLineOption threshold("threshold", "Lowest score reported, 0 to 1 (default 0.3).", "T");
    const QCommandLineOption size(
        "size",
        QString("Fit each picture into N x N pixels for a model that takes any input "
                "size: a multiple of 32 from %1 to %2 (default %3).")
            .arg(kInferSizeMin)
            .arg(kInferSizeMax)
            .arg(kInferSizeDefault),
        "N");
    const QCommandLineOption zones("zones",
                                   "Danger zones as in the settings, e.g. [[[0,0],[0.5,0],[0.5,1]]]: "
                                   "each detection is marked counted or not.",
                                   "JSON");
    parser.setApplicationDescription(kDescription);
    parser.addHelpOption();
    parser.addOption(model);
    parser.addOption(threshold);
    parser.addOption(size);
    parser.addOption(zones);
    parser.addPositionalArgument("PICTURE", "Picture files.", "PICTURE...");
    // parse() reports a bad command line through its return value, while process() would end the
    // program itself; this way main chooses the exit code.
    if (!parser.parse(args)) {
        problem = parser.errorText();
        return false;
    }
    // Returns before pictures are required, so --help alone is a valid command line.
    if (helpWanted(parser)) return true;
    options.model = parser.value(model);
    if (parser.isSet(threshold)) {
        bool ok = false;
        options.threshold = parser.value(threshold).toDouble(&ok);
        if (!ok || !(options.threshold >= 0 && options.threshold <= 1)) {
            problem = "the threshold must be a number from 0 to 1";
            return false;
        }
    }
    if (parser.isSet(size)) {
        bool ok = false;
        options.size = parser.value(size).toInt(&ok);
        if (!ok || !isValidInferSize(options.size)) {
            problem = QString("the size must be a multiple of 32 from %1 to %2")
                          .arg(kInferSizeMin)
                          .arg(kInferSizeMax);
            return false;
        }
    }
    if (parser.isSet(zones) && !parseZones(parser.value(zones), options, problem)) return false;
    options.pictures = parser.positionalArguments();
    // problem is empty when main calls and each earlier failure has already returned, so here it
    // is set only for a missing picture.
    if (options.pictures.isEmpty()) problem = "no picture given";
    return problem.isEmpty();
}

// Takes the first entry findFiles delivers from the models folder beside the executable. An empty
// result tells main that there is no model.
QString defaultModel() {
    std::vector<std::string> files;
    zkv::findFiles(zkv::extractFilePath(zkv::getExeFileName()) + "models", files, 0, ".onnx");
    return files.empty() ? QString() : QString::fromLocal8Bit(files.front().c_str());
}

// frame supplies the picture size that isCountedPerson needs. For an unreadable picture results is
// empty as well, so the zero size of that frame is not used.
QJsonArray toJson(const std::vector<TDetectRes>& results, const TOptions& options, const cv::Mat& frame) {
    QJsonArray list;
    for (const TDetectRes& res : results) {
        QJsonObject item{{"classId", res.classId}, {"score", res.score},     {"x", res.box.x},
                         {"y", res.box.y},         {"width", res.box.width}, {"height", res.box.height}};
        if (options.withZones)
            item.insert("counted", isCountedPerson(res, options.zones, frame.cols, frame.rows));
        list.append(item);
    }
    return list;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    TOptions options;
    QString problem;
    if (!parseOptions(parser, app.arguments(), options, problem)) {
        printError(problem);
        std::fprintf(stderr, "%s", parser.helpText().toLocal8Bit().constData());
        return EC_USAGE;
    }
    if (helpWanted(parser)) {
        std::printf("%s", parser.helpText().toLocal8Bit().constData());
        return EC_OK;
    }

    // The tool reports failures itself; the libraries' own lines would only repeat them.
    zkv::setStderrEcho(false);
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    const QString modelPath = options.model.isEmpty() ? defaultModel() : options.model;
    if (modelPath.isEmpty()) {
        printError("no .onnx model in the models folder beside the tool; name one with --model");
        return EC_MODEL;
    }
    // The constructor does not tell whether loading worked, so isLoaded must be asked before the
    // network is set up or used.
    ONNX_Net net(QFile::encodeName(modelPath).toStdString());
    if (!net.isLoaded()) {
        printError(QString::fromLocal8Bit(net.lastError().c_str()));
        return EC_MODEL;
    }
    net.setConfThresh(options.threshold);
    net.setInferSize(options.size);

    int exitCode = EC_OK;
    QJsonObject detections;
    // An unreadable picture does not end the loop: it gets an empty list, and exitCode stays at
    // EC_UNREADABLE even if later pictures are read. Results are keyed by the name as typed, so a
    // picture named twice appears once.
    for (const QString& picture : options.pictures) {
        const cv::Mat frame = cv::imread(QFile::encodeName(picture).toStdString(), cv::IMREAD_COLOR);
        if (frame.empty()) {
            printError("cannot read picture " + picture);
            exitCode = EC_UNREADABLE;
        }
        detections.insert(picture, toJson(frame.empty() ? std::vector<TDetectRes>() : net.detectImg(frame),
                                          options, frame));
    }
    // Compact form contains no line breaks of its own, so the whole result is one line of output.
    const QByteArray json = QJsonDocument(detections).toJson(QJsonDocument::Compact);
    std::printf("%s\n", json.constData());
    return exitCode;
}

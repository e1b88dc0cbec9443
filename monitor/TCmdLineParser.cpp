/*
 * Turns command-line arguments into settings on the shared visionSystem object. The options are
 * registered once, and the same option objects later serve as keys for looking up what was given,
 * so setupOptions must run before applyOptions. answerInformation and parse each fill the parser
 * from an argument list, and applyOptions reads whatever the latest of them left there. Nothing
 * here ends the process: the two report by their return value and leave that decision to the
 * caller.
 */
#include "TCmdLineParser.h"

#include "vision/TVisionSystem.h"

#include <ZKQBase.h>
#include <zkvFunctions.h>

#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

std::unique_ptr<QCommandLineOption> makeOption(const char* name, const char* help, const char* valueName) {
    // The third argument is only the placeholder shown in the help text, not a default: "5000" for
    // the timer appears there as a sample value.
    auto option = std::make_unique<QCommandLineOption>(QString(name), QString(help), QString(valueName));
    option->setDefaultValue(QString());
    return option;
}

struct OptionMessages {
    const char* given;
    const char* echoPrefix;
    const char* absent;
};

// Shows the option's messages and hands its value to apply, or runs absent.
void handleOption(QCommandLineParser& parser, const QCommandLineOption& option, const OptionMessages& msg,
                  const std::function<void(const QString&)>& apply, const std::function<void()>& absent) {
    if (parser.isSet(option)) {
        const QString value = parser.value(option);
        zkv::APPshowMessage(msg.given, zkv::LK_NOTICE);
        // Echoes prefix and value as one text, such as "CameraType::Sim". If an option is
        // repeated, the parser yields its last value.
        zkv::APPshowMessage(std::string(msg.echoPrefix) + zkq::qstr2str(value), zkv::LK_NOTICE);
        apply(value);
    } else {
        zkv::APPshowMessage(msg.absent, zkv::LK_NOTICE);
        // An empty function means that an absent option leaves its setting untouched.
        if (absent) absent();
    }
}

// Each word found overwrites the member, so the last match in table order wins.
struct WordCode {
    const char* word;
    int code;
};
// Matches by substring and case: "Sim" selects CT_SIM, "SimPicture" ends as CT_PICTURE, and "hik"
// matches nothing, so the member keeps its earlier value.
template <size_t N> void mapWords(const QString& value, const WordCode (&table)[N], int& member) {
    for (const WordCode& entry : table)
        if (value.contains(QLatin1String(entry.word), Qt::CaseSensitive)) member = entry.code;
}

constexpr double kDefaultIntervalMs = 5000;

// The picture timer takes an int: a value that is not finite or does not fit (negative or
// beyond int) has no defined conversion, so the default stands in for it.
double timerInterval(const QString& text) {
    const double value = text.toDouble();
    // Conversion to int truncates toward zero, hence the open bounds: -0.5 becomes 0 and
    // 2147483647.9 still fits, while 3000000000 is replaced by 5000 with a failure message.
    if (std::isfinite(value) && value > -1.0 && value < 2147483648.0) return value;
    zkv::APPshowMessage("--timer " + zkq::qstr2str(text) +
                            " is not a usable interval in milliseconds; 5000 is used",
                        zkv::LK_FAILURE);
    return kDefaultIntervalMs;
}

} // namespace

void TCmdLineParser::setupOptions() {
    QCoreApplication::setApplicationName("ZKVMonitor");
    QCoreApplication::setOrganizationName("Quillmore");
    QCoreApplication::setApplicationVersion(
        zkq::str2qstr(zkv::getFileVersion(zkq::qstr2str(QCoreApplication::applicationFilePath()))));
    mParser.addHelpOption();
    mParser.setApplicationDescription(
        zkq::str2qstr("ZKVMonitor是视频监控的独立模块,还包含人员活动检测功能。"));
    mParser.addVersionOption();

    mCameraTypeOption = makeOption("cameraType", "set camera type:Hik/Ahua/Sim/Picture", "Hik");
    mProductOption = makeOption("product", "set product name:Vantor/Meliox/Strandel/others", "Vantor");
    mLanguageOption = makeOption("language", "set language:English/Chinese", "English");
    mPictureDirOption = makeOption("pictureDir", "set pictureDir:  .png .jpg .jpeg only", "D:\\");
    mTimerOption = makeOption("timer", "set timer interval", "5000");
    // The parser stores copies; the members stay alive because applyOptions looks values up
    // through them.
    for (auto* option : {mCameraTypeOption.get(), mProductOption.get(), mLanguageOption.get(),
                         mPictureDirOption.get(), mTimerOption.get()})
        mParser.addOption(*option);
}

bool TCmdLineParser::answerInformation(const QStringList& arguments) {
    // The result is ignored on purpose: an unknown option elsewhere in the list must not keep help
    // or version from being printed.
    mParser.parse(arguments);
    QString text;
    // The options of the GUI application are not known here, so --help-all shows ours alone.
    if (mParser.isSet("help") || mParser.isSet("help-all"))
        text = mParser.helpText();
    else if (mParser.isSet("version"))
        text = QCoreApplication::applicationName() + ' ' + QCoreApplication::applicationVersion() + '\n';
    else
        return false;
    std::fputs(qPrintable(text), stdout);
    std::fflush(stdout);
    return true;
}

bool TCmdLineParser::parse(const QStringList& arguments) {
    if (mParser.parse(arguments)) return true;
    zkv::APPshowMessage(zkq::qstr2str(mParser.errorText()) + " ZKVMonitor --help lists the options.",
                        zkv::LK_FAILURE);
    return false;
}

void TCmdLineParser::applyOptions() {
    TVisionSystem& vs = visionSystem;
    // Cleared first, since the code below only ever sets these flags to true.
    vs.mOpenedByProcess = vs.mIsMeliox = vs.mIsVantor = vs.mIsStrandel = false;

    static const WordCode cameraWords[] = {
        {"Hik", CT_HIK}, {"Ahua", CT_AHUA}, {"Sim", CT_SIM}, {"Picture", CT_PICTURE}};
    handleOption(
        mParser, *mCameraTypeOption, {"HaveSetCameraType", "CameraType::", "Have not Set CameraType"},
        [&](const QString& v) { mapWords(v, cameraWords, vs.mCameraType); }, nullptr);

    static const WordCode languageWords[] = {{"English", 1}, {"Chinese", 0}};
    handleOption(
        mParser, *mLanguageOption, {"HaveSetlanguage", "languageType::", "not HaveSetlanguage"},
        [&](const QString& v) { mapWords(v, languageWords, vs.mLanguage); }, nullptr);

    // Depends on the option's presence alone, so "others" sets this flag and leaves all three
    // product flags false.
    if (mParser.isSet(*mProductOption)) vs.mOpenedByProcess = true;
    handleOption(
        mParser, *mProductOption, {"HaveSetProduct", "Product name::", "not HaveSetProduct"},
        [&](const QString& v) {
            // Independent tests rather than a chain: a value containing two names sets both flags.
            if (v.contains("Meliox")) vs.mIsMeliox = true;
            if (v.contains("Vantor")) vs.mIsVantor = true;
            if (v.contains("Strandel")) vs.mIsStrandel = true;
        },
        nullptr);

    handleOption(
        mParser, *mPictureDirOption, {"HaveSetPicDir", "PicDir::", "not HaveSetPicDir"},
        [&](const QString& v) { vs.mPictureDir = zkq::qstr2str(v); }, nullptr);

    handleOption(
        mParser, *mTimerOption, {"HaveSetInterval", "Interval::", "not HaveSetInterval"},
        [&](const QString& v) { vs.mTimerInterval = timerInterval(v); },
        [&] { vs.mTimerInterval = kDefaultIntervalMs; });
}

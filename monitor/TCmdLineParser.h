#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <memory>

class QCoreApplication;

// The five start-up options a host program passes, and their effect on the run state.
class TCmdLineParser {
public:
    std::unique_ptr<QCommandLineOption> mCameraTypeOption;
    std::unique_ptr<QCommandLineOption> mProductOption;
    std::unique_ptr<QCommandLineOption> mPictureDirOption;
    std::unique_ptr<QCommandLineOption> mTimerOption;
    std::unique_ptr<QCommandLineOption> mLanguageOption;
    QCommandLineParser mParser;

    void setupOptions();
    // Answers --help and --version on standard output; true when one was asked for. Needs
    // only a core application: the options of the GUI application are not known to it, so
    // a command line it cannot read is left to parse().
    bool answerInformation(const QStringList& arguments);
    // False, with a message, for a command line that cannot be read.
    bool parse(const QStringList& arguments);
    void applyOptions();
};

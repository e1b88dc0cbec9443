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
    void applyOptions();
};

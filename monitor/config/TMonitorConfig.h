#pragma once
// The settings model: one global instance, loaded once at start-up and saved whole after
// every change.

#include <QJsonObject>

#include <string>

constexpr int MAX_CAMERA_CNT = 4;

enum CAMERA_TYPE { CT_SIM = 0, CT_AHUA = 1, CT_HIK = 2, CT_PICTURE = 3 };

class TCameraPara {
public:
    TCameraPara();

    bool needDetecte;
    bool needSaveImg;
    double ConfThresh;
    std::string SimulateVidio;
    std::string Account;
    std::string passWord;
    std::string IP;
    int saveImgDelayTime;
    int resolution;
    int AgreementType;

    void fromJson(QJsonObject obj);
    QJsonObject toJson();
};

class TMonitorConfig {
public:
    TMonitorConfig();

    TCameraPara cameraPara[MAX_CAMERA_CNT];
    bool isSaveDetectePic;
    int cameraCnt;
    int cameraType;
    bool isShowLog;
    int inferSize; // side of the square the detector fits each frame into
    std::string configPath;

    void load(std::string path);
    void save();

    // cameraCnt bounded to 1..MAX_CAMERA_CNT: every loop over cameras uses this, so a
    // hand-edited count never reaches past the four records.
    int activeCameraCount() const;
};

extern TMonitorConfig monitorConfig;

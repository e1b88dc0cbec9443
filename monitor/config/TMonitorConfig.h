#pragma once
// The settings model: one global instance, loaded once at start-up and saved whole after
// every change.

#include "config/TClipPara.h"
#include "config/TRetentionPara.h"
#include "fleet/TFleetSettings.h"
#include "modbus/TModbusSettings.h"

#include <QJsonObject>

#include <TZones.h>

#include <QJsonValue>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

constexpr int MAX_CAMERA_CNT = 4;

enum CAMERA_TYPE { CT_SIM = 0, CT_AHUA = 1, CT_HIK = 2, CT_PICTURE = 3 };

// The detector's confidence threshold. Outside this range a person is either never reported
// or reported on anything, so a stored value outside it gives way to the default.
constexpr double kConfThreshMin = 0.05;
constexpr double kConfThreshMax = 0.95;
constexpr double kConfThreshDefault = 0.3;
// The threshold itself when the detector can use it, else the default.
double validConfThresh(double threshold);

// How long, in milliseconds, a camera's person byte stays 1 after the last counted person was
// seen; 0 gives each pass's own answer.
constexpr int kPersonHoldMsMax = 10000;
constexpr int kPersonHoldMsDefault = 1000;

// At least this often, in milliseconds, the detector runs on a camera's frame even when the
// picture has not changed since its last decision; 0 runs it on every frame.
constexpr int kFullPassMsMax = 10000;
constexpr int kFullPassMsDefault = 1000;

// What the control thread opens and starts a camera with. The parameter dialog changes it on
// the GUI thread while the control thread may be opening the camera, so both go through
// TCameraPara::startPara and setStartPara.
struct TCameraStartPara {
    std::string account;
    std::string password;
    std::string ip;
    int resolution;
    int agreementType;
    bool needDetecte;
    bool needSaveImg;
    int detectStream;  // TZKVStream
    int displayStream; // TZKVStream
};

// What the detection and saving threads of a camera read, taken together once a pass: the
// dialog may change any of it meanwhile.
struct TCameraDetectPara {
    bool needDetecte = false;
    bool needSaveImg = false;
    double confThresh = kConfThreshDefault; // always one the detector can use
    int personHoldMs = kPersonHoldMsDefault;
    int saveImgDelayTime = 0;
    std::shared_ptr<const TZoneList> zones; // never null; none: the whole frame counts
};

// The global settings worker threads read, taken together.
struct TGlobalPara {
    bool isSaveDetectePic = false;
    int cameraCnt = 1; // 1 to MAX_CAMERA_CNT
    int cameraType = CT_AHUA;
    int inferSize = kInferSizeDefault;
    int fullPassMs = kFullPassMsDefault;
    TRetentionPara retention;
    TClipPara clips;
};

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
    // The stored password text when it could not be decrypted (key file missing or
    // replaced): written back unchanged until a new password is stored in its place.
    std::string undecryptedPassWord;
    int saveImgDelayTime;
    int resolution;
    int AgreementType;
    int personHoldMs;
    // Which of the camera's streams detection reads and the pane shows (TZKVStream). New
    // settings detect on the small sub-stream; a file without the keys keeps the main stream.
    int detectStream;
    int displayStream;

    void fromJson(QJsonObject obj);
    QJsonObject toJson();

    // Danger zones (none: the whole frame counts). Replaced whole, never changed in place, so
    // a detection thread keeps a valid list while the dialog sets a new one.
    std::shared_ptr<const TZoneList> zones() const { return std::atomic_load(&mZones); }
    void setZones(TZoneList zones);
    // Why the loaded "zones" are not used; empty when they are.
    const std::string& zonesProblem() const { return mZonesProblem; }
    // Loaded values that were replaced by their defaults, and why; empty when none were.
    const std::vector<std::string>& valueProblems() const { return mValueProblems; }

    // A consistent copy, for any thread.
    TCameraStartPara startPara() const;
    // GUI thread only; true when anything changed.
    bool setStartPara(const TCameraStartPara& para);
    // A consistent copy, for any thread.
    TCameraDetectPara detectPara() const;
    // GUI thread only; the zones are set only when they are another list.
    void setDetectPara(const TCameraDetectPara& para);

private:
    void replaceZones(std::shared_ptr<const TZoneList> zones);
    void loadPassword(const std::string& stored);
    QString storedPassword();
    std::shared_ptr<const TZoneList> mZones = std::make_shared<const TZoneList>();
    // The "zones" value as read, written back as it was until zones are set: bad zones stay in
    // the file for the user to mend.
    QJsonValue mZonesStored{QJsonValue::Undefined};
    bool mZonesSet = false;
    std::string mZonesProblem;
    std::vector<std::string> mValueProblems;
};

class TMonitorConfig {
public:
    TMonitorConfig();

    TCameraPara cameraPara[MAX_CAMERA_CNT];
    bool isSaveDetectePic;
    int cameraCnt;
    int cameraType;
    bool isShowLog;
    // Pictures, logs and their folders readable by every user, for a host program of
    // another user outside the monitor user's group.
    bool dataReadableByOthers = false;
    TRetentionPara retention;
    TClipPara clips;
    int inferSize; // side of the square the detector fits each frame into
    int fullPassMs = kFullPassMsDefault;
    TFleetSettings mqtt;
    TModbusSettings modbus;
    std::string configPath;

    void load(std::string path);
    void save();
    // Settings made afresh: the simulated camera plays one stream, the network brands detect on
    // their small one.
    void setFreshStreamDefaults();

    // A consistent copy, for any thread.
    TGlobalPara globalPara() const;
    // GUI thread only, while worker threads may read.
    void setGlobalPara(const TGlobalPara& para);

    // cameraCnt bounded to 1..MAX_CAMERA_CNT: every loop over cameras uses this, so a count set
    // anywhere never reaches past the four records. load already bounds what it reads.
    int activeCameraCount() const;
};

extern TMonitorConfig monitorConfig;

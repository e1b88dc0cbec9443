/*
 * Holds one camera's settings and moves them between the JSON file, the GUI thread and worker
 * threads. fromJson() and toJson() are the disk side, where unusable numbers fall back to defaults
 * and unreadable passwords or untouched zones are carried through as stored. startPara() and
 * detectPara() hand out copies taken under paraMutex, and the matching setters write under it, so
 * a worker uses its copy instead of reading fields that may be changing. The zone list travels
 * apart from the other fields, as a shared pointer to a constant list that is swapped whole.
 */
#include "TMonitorConfig.h"
#include "TLegacyImport.h"

#include <ZKQBase.h>
#include <cameraPluginApi.h>
#include <zkvFunctions.h>
#include <zkvOs.h>

#include <cmath>
#include <mutex>

// The password is kept on disk only in protected form; an empty one stays empty.
QString protectedPasswordValue(const std::string& plain, const std::string& what) {
    // An empty result means either no password or failed protection; storedPassword() treats both
    // alike.
    if (plain.empty()) return QString();
    std::string stored;
    if (!zkvos::protectSecret(plain, stored)) {
        zkv::APPshowMessage(what + " could not be protected; it is not saved", zkv::LK_FAILURE);
        return QString();
    }
    return zkq::str2qstr(stored);
}

namespace {
// Guards what worker threads read while the GUI thread changes it.
std::mutex paraMutex;

std::string numberText(double value) {
    return QString::number(value).toStdString();
}

// The number under key when it lies in lowest..highest; otherwise fallback, with a line in
// problems. A missing key gives current.
double boundedNumber(QJsonObject& obj, const char* key, double current, double lowest, double highest,
                     double fallback, std::vector<std::string>& problems) {
    if (!obj.contains(key)) return current;
    double value = std::nan("");
    zkq::getJsonValueDouble(obj, key, value);
    // NaN fails both comparisons, so a value that stayed NaN takes the fallback path along with
    // those out of range.
    if (value >= lowest && value <= highest) return value;
    const std::string why = std::isnan(value) ? " is not a number"
                                              : " " + numberText(value) + " is outside " +
                                                    numberText(lowest) + " to " + numberText(highest);
    problems.push_back(key + why + "; " + numberText(fallback) + " used");
    return fallback;
}

const char* streamName(int stream) {
    return stream == ZKV_STREAM_SUB ? "sub" : "main";
}

// "main" or "sub" under key; a missing key is the main stream, as before the choice existed.
int streamChoice(const QJsonObject& obj, const char* key, std::vector<std::string>& problems) {
    const QJsonValue value = obj.value(key);
    // This differs from the constructor, which starts detectStream as sub: a camera read from
    // settings without the key detects on the main stream, a freshly constructed one on the sub
    // stream.
    if (value.isUndefined() || value.toString() == "main") return ZKV_STREAM_MAIN;
    if (value.toString() == "sub") return ZKV_STREAM_SUB;
    problems.push_back(std::string(key) + " is neither \"main\" nor \"sub\"; \"main\" used");
    return ZKV_STREAM_MAIN;
}
} // namespace

double validConfThresh(double threshold) {
    // Written as a test for being inside the range, so NaN gives the default too.
    return threshold >= kConfThreshMin && threshold <= kConfThreshMax ? threshold : kConfThreshDefault;
}

TCameraPara::TCameraPara()
    : needDetecte(false), needSaveImg(false), ConfThresh(kConfThreshDefault), saveImgDelayTime(0),
      resolution(0), AgreementType(0), personHoldMs(kPersonHoldMsDefault), detectStream(ZKV_STREAM_SUB),
      displayStream(ZKV_STREAM_MAIN) {}

void TCameraPara::fromJson(QJsonObject obj) {
    zkq::getJsonValueString(obj, "SimulateVidio", SimulateVidio);
    zkq::getJsonValueString(obj, "Account", Account);
    std::string stored;
    bool hasPassword = obj.contains("passWord");
    zkq::getJsonValueString(obj, "passWord", stored);
    // A missing or non-string passWord leaves the password already held in place.
    if (hasPassword && obj.value("passWord").isString()) loadPassword(stored);
    zkq::getJsonValueString(obj, "IP", IP);
    zkq::getJsonValueInt(obj, "resolution", resolution);
    zkq::getJsonValueInt(obj, "AgreementType", AgreementType);
    zkq::getJsonValueInt(obj, "saveImgDelayTime", saveImgDelayTime);
    zkq::getJsonValueBool(obj, "needDetecte", needDetecte);
    // Cleared on each load, so the list describes the latest settings alone.
    mValueProblems.clear();
    ConfThresh = boundedNumber(obj, "ConfThresh", ConfThresh, kConfThreshMin, kConfThreshMax,
                               kConfThreshDefault, mValueProblems);
    // Passes the default as the current value, so a missing key resets the hold time, whereas a
    // missing ConfThresh above keeps what was set. The int() drops any fraction.
    personHoldMs = int(boundedNumber(obj, "personHoldMs", kPersonHoldMsDefault, 0, kPersonHoldMsMax,
                                     kPersonHoldMsDefault, mValueProblems));
    detectStream = streamChoice(obj, "detectStream", mValueProblems);
    displayStream = streamChoice(obj, "displayStream", mValueProblems);
    // The raw value is kept next to the parsed list, so toJson() can write back exactly what was
    // read, even if parsing found a problem, until zones are set.
    mZonesStored = obj.value("zones");
    mZonesSet = false;
    std::atomic_store(&mZones, std::make_shared<const TZoneList>(zonesFromJson(mZonesStored, mZonesProblem)));
}

void TCameraPara::setZones(TZoneList zones) {
    replaceZones(std::make_shared<const TZoneList>(std::move(zones)));
}

void TCameraPara::replaceZones(std::shared_ptr<const TZoneList> zones) {
    // The list is replaced, never edited in place: a reader holding the old pointer keeps a
    // complete old list for as long as it needs it.
    std::atomic_store(&mZones, std::move(zones));
    mZonesSet = true;
    mZonesProblem.clear();
}

QJsonObject TCameraPara::toJson() {
    QJsonObject obj;
    obj.insert("needDetecte", needDetecte);
    obj.insert("ConfThresh", ConfThresh);
    obj.insert("Account", zkq::str2qstr(Account));
    obj.insert("passWord", storedPassword());
    obj.insert("IP", zkq::str2qstr(IP));
    obj.insert("resolution", resolution);
    obj.insert("AgreementType", AgreementType);
    obj.insert("SimulateVidio", zkq::str2qstr(SimulateVidio));
    obj.insert("saveImgDelayTime", saveImgDelayTime);
    obj.insert("personHoldMs", personHoldMs);
    obj.insert("detectStream", streamName(detectStream));
    obj.insert("displayStream", streamName(displayStream));
    // Three outcomes: zones set and not empty are written from the list, zones set to an empty
    // list leave the key out, and zones never set go back as they were read.
    if (mZonesSet) {
        if (!zones()->empty()) obj.insert("zones", zonesToJson(*zones()));
    } else if (!mZonesStored.isUndefined()) {
        obj.insert("zones", mZonesStored);
    }
    return obj;
}

void TCameraPara::loadPassword(const std::string& stored) {
    undecryptedPassWord.clear();
    passWord = stored;
    // Text not in protected form is taken as the plain password; the next toJson() then stores it
    // protected.
    if (!zkvos::isProtectedSecret(stored)) return;
    if (!zkvos::unprotectSecret(stored, passWord)) {
        // Emptied so that the protected text is not used as a password; the original is kept aside
        // for storedPassword().
        passWord.clear();
        undecryptedPassWord = stored;
    }
}

// A password that cannot be decrypted is written back as it was stored until a new one has
// been protected, so saving any other setting never erases it.
QString TCameraPara::storedPassword() {
    const QString stored = protectedPasswordValue(passWord);
    if (stored.isEmpty()) return zkq::str2qstr(undecryptedPassWord);
    // Reached once a password has been protected, so the old undecryptable text is no longer
    // needed.
    undecryptedPassWord.clear();
    return stored;
}

TCameraStartPara TCameraPara::startPara() const {
    // One mutex serves all cameras, so it is held just long enough to copy. Code that already
    // holds it must not call this.
    std::lock_guard<std::mutex> lock(paraMutex);
    return {Account,     passWord,    IP,           resolution,   AgreementType,
            needDetecte, needSaveImg, detectStream, displayStream};
}

bool TCameraPara::setStartPara(const TCameraStartPara& p) {
    std::lock_guard<std::mutex> lock(paraMutex);
    // Compared before the assignments below, which would otherwise make both sides equal and the
    // result always false.
    const bool changed = p.account != Account || p.password != passWord || p.ip != IP ||
                         p.resolution != resolution || p.agreementType != AgreementType ||
                         p.needDetecte != needDetecte || p.needSaveImg != needSaveImg ||
                         p.detectStream != detectStream || p.displayStream != displayStream;
    Account = p.account;
    passWord = p.password;
    IP = p.ip;
    resolution = p.resolution;
    AgreementType = p.agreementType;
    needDetecte = p.needDetecte;
    needSaveImg = p.needSaveImg;
    detectStream = p.detectStream;
    displayStream = p.displayStream;
    return changed;
}

TCameraDetectPara TCameraPara::detectPara() const {
    std::lock_guard<std::mutex> lock(paraMutex);
    // The threshold is checked on the way out because setDetectPara() stores whatever it is given.
    return {needDetecte, needSaveImg, validConfThresh(ConfThresh), personHoldMs, saveImgDelayTime, zones()};
}

void TCameraPara::setDetectPara(const TCameraDetectPara& p) {
    {
        std::lock_guard<std::mutex> lock(paraMutex);
        needDetecte = p.needDetecte;
        needSaveImg = p.needSaveImg;
        ConfThresh = p.confThresh;
        personHoldMs = p.personHoldMs;
        saveImgDelayTime = p.saveImgDelayTime;
    }
    // A null list means "leave the zones alone". The test compares pointers, not contents: handing
    // back the list obtained from detectPara() changes nothing and leaves mZonesSet as it is, so
    // saving still writes the zones as they were read. An equal list in a new object counts as a
    // change.
    if (p.zones && p.zones != zones()) replaceZones(p.zones);
}

#include "TMonitorConfig.h"
#include "TLegacyImport.h"

#include <ZKQBase.h>
#include <zkvFunctions.h>
#include <zkvOs.h>

// The password is kept on disk only in protected form; an empty one stays empty.
QString protectedPasswordValue(const std::string& plain) {
    if (plain.empty()) return QString();
    std::string stored;
    if (!zkvos::protectSecret(plain, stored)) {
        zkv::APPshowMessage("camera password could not be protected; it is not saved", zkv::LK_FAILURE);
        return QString();
    }
    return zkq::str2qstr(stored);
}

namespace {

std::string loadedPassword(const std::string& stored) {
    if (!zkvos::isProtectedSecret(stored)) return stored;
    std::string plain;
    if (!zkvos::unprotectSecret(stored, plain)) {
        zkv::APPshowMessage("camera password could not be decrypted; it loads empty", zkv::LK_FAILURE);
        return std::string();
    }
    return plain;
}

} // namespace

TCameraPara::TCameraPara()
    : needDetecte(false), needSaveImg(false), ConfThresh(0.1), saveImgDelayTime(0), resolution(0),
      AgreementType(0) {}

void TCameraPara::fromJson(QJsonObject obj) {
    zkq::getJsonValueString(obj, "SimulateVidio", SimulateVidio);
    zkq::getJsonValueString(obj, "Account", Account);
    std::string stored;
    bool hasPassword = obj.contains("passWord");
    zkq::getJsonValueString(obj, "passWord", stored);
    if (hasPassword && obj.value("passWord").isString()) passWord = loadedPassword(stored);
    zkq::getJsonValueString(obj, "IP", IP);
    zkq::getJsonValueInt(obj, "resolution", resolution);
    zkq::getJsonValueInt(obj, "AgreementType", AgreementType);
    zkq::getJsonValueInt(obj, "saveImgDelayTime", saveImgDelayTime);
    zkq::getJsonValueBool(obj, "needDetecte", needDetecte);
    zkq::getJsonValueDouble(obj, "ConfThresh", ConfThresh);
    mZonesStored = obj.value("zones");
    mZonesSet = false;
    std::atomic_store(&mZones, std::make_shared<const TZoneList>(zonesFromJson(mZonesStored, mZonesProblem)));
}

void TCameraPara::setZones(TZoneList zones) {
    std::atomic_store(&mZones, std::make_shared<const TZoneList>(std::move(zones)));
    mZonesSet = true;
    mZonesProblem.clear();
}

QJsonObject TCameraPara::toJson() {
    QJsonObject obj;
    obj.insert("needDetecte", needDetecte);
    obj.insert("ConfThresh", ConfThresh);
    obj.insert("Account", zkq::str2qstr(Account));
    obj.insert("passWord", protectedPasswordValue(passWord));
    obj.insert("IP", zkq::str2qstr(IP));
    obj.insert("resolution", resolution);
    obj.insert("AgreementType", AgreementType);
    obj.insert("SimulateVidio", zkq::str2qstr(SimulateVidio));
    obj.insert("saveImgDelayTime", saveImgDelayTime);
    if (mZonesSet) {
        if (!zones()->empty()) obj.insert("zones", zonesToJson(*zones()));
    } else if (!mZonesStored.isUndefined()) {
        obj.insert("zones", mZonesStored);
    }
    return obj;
}

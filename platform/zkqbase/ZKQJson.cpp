#include "ZKQBase.h"

#include <zkvFunctions.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSaveFile>

#include <limits>

#include <unistd.h>

namespace zkq {

bool JsonObjectFromFile(QString path, QJsonObject& obj) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        zkv::outPutDebugString("json file is not an object: " + qstr2str(path) + " (" +
                               qstr2str(error.errorString()) + ")");
        return false;
    }
    obj = doc.object();
    return true;
}

bool JsonObjectSaveToFile(const QJsonObject& obj, QString path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        zkv::outPutDebugString("cannot write json file: " + qstr2str(path) + " (" +
                               qstr2str(file.errorString()) + ")");
        return false;
    }
    const QByteArray text = QJsonDocument(obj).toJson(QJsonDocument::Indented);
    // commit() renames the temporary file over the old one even when the buffered text
    // could not be written (a full disk): so flush and sync first and give up on failure,
    // which keeps the old file.
    if (file.write(text) != text.size() || !file.flush() || fsync(file.handle()) != 0 || !file.commit()) {
        zkv::outPutDebugString("cannot write json file: " + qstr2str(path) + " (" +
                               qstr2str(file.errorString()) + ")");
        return false;
    }
    return true;
}

namespace {
void wrongType(const QString& key, const char* want) {
    zkv::outPutDebugString("json key " + qstr2str(key) + " is not " + want + "; kept the current value");
}

bool truncatesToInt(double d) {
    return d > double(std::numeric_limits<int>::min()) - 1.0 &&
           d < double(std::numeric_limits<int>::max()) + 1.0;
}
} // namespace

void getJsonValueInt(QJsonObject& obj, QString key, int& value) {
    if (!obj.contains(key)) return;
    const QJsonValue v = obj.value(key);
    if (v.isDouble()) {
        // A fraction is cut towards zero; a number that does not fit stands for no int (and
        // converting it would be undefined).
        const double d = v.toDouble();
        if (truncatesToInt(d))
            value = int(d);
        else
            wrongType(key, "an integer");
        return;
    }
    // An imported legacy file stores some numbers as text.
    bool ok = false;
    int parsed = v.isString() ? v.toString().trimmed().toInt(&ok) : 0;
    if (ok)
        value = parsed;
    else
        wrongType(key, "an integer");
}

void getJsonValueDouble(QJsonObject& obj, QString key, double& value) {
    if (!obj.contains(key)) return;
    const QJsonValue v = obj.value(key);
    if (v.isDouble())
        value = v.toDouble();
    else
        wrongType(key, "a number");
}

void getJsonValueBool(QJsonObject& obj, QString key, bool& value) {
    if (!obj.contains(key)) return;
    const QJsonValue v = obj.value(key);
    if (v.isBool())
        value = v.toBool();
    else
        wrongType(key, "a boolean");
}

void getJsonValueString(QJsonObject& obj, QString key, std::string& value) {
    if (!obj.contains(key)) return;
    const QJsonValue v = obj.value(key);
    if (v.isString())
        value = qstr2str(v.toString());
    else
        wrongType(key, "a string");
}

void getJsonValueObeject(QJsonObject& obj, QString key, QJsonObject& value) {
    if (!obj.contains(key)) return;
    const QJsonValue v = obj.value(key);
    if (v.isObject())
        value = v.toObject();
    else
        wrongType(key, "an object");
}

} // namespace zkq

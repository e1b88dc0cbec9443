#include "ZKQBase.h"

#include <zkvFunctions.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zkq {

namespace {
QByteArray readNoFollow(const QString& path, bool& opened) {
    // Never through a link, which could point at any file this user may read.
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    QFile file;
    opened = fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
    const QByteArray text = opened ? file.readAll() : QByteArray();
    if (fd >= 0) close(fd);
    return text;
}
} // namespace

bool JsonObjectFromFile(QString path, QJsonObject& obj) {
    bool opened = false;
    const QByteArray text = readNoFollow(path, opened);
    if (!opened) return false;
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        zkv::outPutDebugString("json file is not an object: " + qstr2str(path) + " (" +
                               qstr2str(error.errorString()) + ")");
        return false;
    }
    obj = doc.object();
    return true;
}

namespace {
// <path>.zkv-save-XXXXXX, created as any new file is (0666 less the umask): a name no user
// gives a file, so the leftover of a killed save is recognised as ours.
int createSaveTemp(const QString& path, QString& tempPath) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString suffix;
        for (int i = 0; i < 6; ++i)
            suffix += QChar(kChars[QRandomGenerator::global()->bounded(62)]);
        tempPath = path + kJsonSaveMarker + suffix;
        const int fd = open(QFile::encodeName(tempPath).constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The text reaches the disk before the rename, so a crash leaves the old file or the new one.
bool writeSynced(int fd, const QString& path, const QByteArray& text) {
    struct stat st {};
    // The file keeps the mode it had (a host program of another user may read it).
    if (lstat(QFile::encodeName(path).constData(), &st) == 0 && fchmod(fd, st.st_mode & 07777) != 0)
        return false;
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) return false;
    return file.write(text) == text.size() && file.flush() && fsync(fd) == 0;
}

void reportSaveFailure(const QString& path, int error) {
    zkv::outPutDebugString("cannot write json file: " + qstr2str(path) + " (" + std::strerror(error) + ")");
}
} // namespace

bool JsonObjectSaveToFile(const QJsonObject& obj, QString path) {
    // A link there is not ours to replace, nor to write through.
    struct stat st {};
    if (lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        reportSaveFailure(path, ELOOP);
        return false;
    }
    QString tempPath;
    const int fd = createSaveTemp(path, tempPath);
    if (fd < 0) {
        reportSaveFailure(path, errno);
        return false;
    }
    const bool written = writeSynced(fd, path, QJsonDocument(obj).toJson(QJsonDocument::Indented));
    const int writeError = errno;
    close(fd);
    // A failed write (a full disk) keeps the old file.
    if (!written ||
        rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = written ? errno : writeError;
        unlink(QFile::encodeName(tempPath).constData());
        reportSaveFailure(path, error);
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

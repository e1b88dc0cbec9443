#pragma once
// Picture folders of a monitor, filled with pictures of made-up ages and foreign files.

#include "retention/TPictureName.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <ctime>
#include <sys/statvfs.h>

namespace zkvretention {

inline QString folderOf(TPictureKind kind, int camera = 1) {
    if (kind == PK_PERSON) return QString("camera%1").arg(camera);
    if (kind == PK_CLIP) return QString("camera%1/clips").arg(camera);
    return kind == PK_FRAME ? "picture" : "SaveImg";
}

// The name a writer gives a picture taken at t.
inline QString nameAt(TPictureKind kind, std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof(text), "%Y%m%d_%H%M%S", &local);
    if (kind == PK_CLIP) return QString(text) + "_000.mp4";
    return QString(text) + (kind == PK_PERSON ? "_000_s0.50.jpg" : ".jpg");
}

// The share of the volume holding dir that is free; -1 when unknown.
inline double freeShare(const QString& dir) {
    struct statvfs st {};
    if (statvfs(dir.toLocal8Bit().constData(), &st) != 0 || st.f_blocks == 0) return -1;
    return double(st.f_bavail) / double(st.f_blocks);
}

inline bool writeBytes(const QString& path, qint64 size, char fill = 'p') {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(QByteArray(int(size), fill)) == size;
}

class TPictureFolders {
public:
    explicit TPictureFolders(const QString& monitorDir) : mDir(monitorDir) {
        for (const char* sub : {"camera1", "camera2", "camera3", "camera4", "picture", "SaveImg"})
            QDir().mkpath(mDir + "/" + sub);
        for (int n = 1; n <= 4; ++n)
            QDir().mkpath(mDir + QString("/camera%1/clips").arg(n));
    }
    const QString& dir() const { return mDir; }
    // Writes a picture taken ageSeconds ago; returns its path relative to the monitor folder.
    QString add(TPictureKind kind, std::time_t now, long long ageSeconds, qint64 size, int camera = 1) const {
        const QString rel = folderOf(kind, camera) + "/" + nameAt(kind, now - std::time_t(ageSeconds));
        return writeBytes(mDir + "/" + rel, size) ? rel : QString();
    }
    bool exists(const QString& rel) const { return QFile::exists(mDir + "/" + rel); }

private:
    QString mDir;
};

} // namespace zkvretention

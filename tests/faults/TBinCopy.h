#pragma once
// A private copy of the program's bin folder layout: the executable copied (it finds its
// models/ and plug-in folders through /proc/self/exe, which resolves symbolic links), the
// libraries and the folders linked, except those the test makes its own.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace zkvfaults {

class TBinCopy {
public:
    // dir is created; ownFolders ("models", "simulate", ...) are created empty instead of
    // linked, for the test to fill. program names the executable to copy.
    TBinCopy(const QString& dir, const QStringList& ownFolders, const QString& program = "ZKVMonitor")
        : mDir(dir), mProgram(program) {
        const QDir bin(QCoreApplication::applicationDirPath());
        QDir().mkpath(dir);
        mOk = QFile::copy(bin.filePath(program), this->program());
        for (const QFileInfo& entry : bin.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString name = entry.fileName();
            const QString target = QDir(dir).filePath(name);
            if (ownFolders.contains(name)) continue;
            if (entry.isDir() || name.contains(".so"))
                mOk = QFile::link(entry.absoluteFilePath(), target) && mOk;
        }
        for (const QString& name : ownFolders)
            mOk = QDir(dir).mkpath(name) && mOk;
    }

    bool isValid() const { return mOk; }
    QString program() const { return QDir(mDir).filePath(mProgram); }
    QString path(const QString& name) const { return QDir(mDir).filePath(name); }
    // Links one file of the real bin folder (relative path) into the copy.
    bool linkFromBin(const QString& relative) const {
        const QString source = QDir(QCoreApplication::applicationDirPath()).filePath(relative);
        return QFileInfo::exists(source) && QFile::link(source, path(relative));
    }
    // The network cameras' plug-in beside a camera.json of its own naming urlTemplate; the
    // copy owns the folder "Ahua".
    bool useAhuaWith(const QString& urlTemplate) const {
        QFile config(path("Ahua/camera.json"));
        return linkFromBin("Ahua/libMonitorAhua.so") && config.open(QIODevice::WriteOnly) &&
               config.write("{ \"url\": \"" + urlTemplate.toUtf8() + "\" }") > 0;
    }

private:
    QString mDir;
    QString mProgram;
    bool mOk = false;
};

} // namespace zkvfaults

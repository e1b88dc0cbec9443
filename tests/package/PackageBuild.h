#pragma once
// Builds the Debian package from the already-built tree with cpack (into a folder of the
// test's own, so the build folder's package is left alone) and unpacks it with dpkg-deb.

#include <ProgramRun.h>

#include <QDir>
#include <QDirIterator>
#include <QStandardPaths>
#include <QStringList>

namespace zkvtest {

class PackageBuild {
public:
    // Empty when cpack and dpkg-deb are there; otherwise what is missing.
    static QString missingTools() {
        QStringList missing;
        for (const char* tool : {"cpack", "dpkg-deb", "readelf", "pkg-config", "cc"})
            if (QStandardPaths::findExecutable(tool).isEmpty()) missing << tool;
        return missing.join(", ");
    }

    // Runs cpack and unpacks the one .deb it writes; the error text when either fails.
    QString build(const QString& dir) {
        mDir = dir;
        const TProgramRun cpack = runCommand(
            "cpack", {"-G", "DEB", "--config", ZKV_BINARY_DIR "/CPackConfig.cmake", "-B", dir}, 150000);
        if (cpack.exitCode != 0) return "cpack failed:\n" + QString::fromLocal8Bit(cpack.out + cpack.err);
        const QStringList debs = QDir(dir).entryList({"*.deb"}, QDir::Files);
        if (debs.size() != 1) return "cpack wrote " + debs.join(", ") + " instead of one .deb";
        mDeb = dir + "/" + debs.first();
        const TProgramRun unpack = runCommand("dpkg-deb", {"-x", mDeb, root()}, 60000);
        const TProgramRun control = runCommand("dpkg-deb", {"-e", mDeb, controlDir()}, 60000);
        if (unpack.exitCode != 0 || control.exitCode != 0)
            return "dpkg-deb failed:\n" + QString::fromLocal8Bit(unpack.err + control.err);
        return QString();
    }

    QString deb() const { return mDeb; }
    QString root() const { return mDir + "/root"; }
    QString controlDir() const { return mDir + "/control"; }
    QString path(const QString& inside) const { return root() + inside; }

    // dpkg-deb --contents as "./path" or "./path -> target", one entry a line.
    QStringList contents() const {
        QStringList entries;
        const TProgramRun r = runCommand("dpkg-deb", {"--contents", mDeb}, 30000);
        for (const QByteArray& line : r.out.split('\n')) {
            const int start = line.indexOf(" ./");
            if (start >= 0) entries << QString::fromUtf8(line.mid(start + 1));
        }
        return entries;
    }
    QString field(const QString& name) const {
        return QString::fromUtf8(runCommand("dpkg-deb", {"--field", mDeb, name}, 30000).out.trimmed());
    }
    // Every regular file of the unpacked tree.
    QStringList files() const {
        QStringList list;
        QDirIterator it(root(), QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext())
            list << it.next();
        return list;
    }

private:
    QString mDir;
    QString mDeb;
};

} // namespace zkvtest

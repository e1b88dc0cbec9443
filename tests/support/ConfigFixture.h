/*
 * Points process-wide environment variables at subfolders of one temporary folder, then resets the
 * global settings, so construct the fixture before the code under test looks up its paths; the
 * latest one constructed wins.
 */
#pragma once
// Gives each test a private data and config folder and a fresh settings model.

#include "TDataPaths.h"
#include "config/TMonitorConfig.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace zkvtest {

class ConfigFixture {
public:
    ConfigFixture() {
        qputenv("XDG_DATA_HOME", QByteArray(mDir.path().toLocal8Bit() + "/data"));
        qputenv("XDG_CONFIG_HOME", QByteArray(mDir.path().toLocal8Bit() + "/config"));
        // Only names the folder; nothing here creates it.
        qputenv("ZKV_DATA_DRIVE", QByteArray(mDir.path().toLocal8Bit() + "/volume"));
        monitorConfig = TMonitorConfig();
        legacyConfigPath = defaultLegacyConfigPath();
    }
    QString path(const QString& name) const { return mDir.path() + "/" + name; }
    std::string settingsPath() const { return path("config.xml").toStdString(); }

    static QByteArray readAll(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A missing file, invalid JSON and a top-level array all give an empty object.
    static QJsonObject readJson(const QString& file) { return QJsonDocument::fromJson(readAll(file)).object(); }
    static void write(const QString& file, const QByteArray& text) {
        QFile f(file);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text);
    }

private:
    // Removed with its contents when the fixture ends, though the environment variables still name
    // it.
    QTemporaryDir mDir;
};

} // namespace zkvtest

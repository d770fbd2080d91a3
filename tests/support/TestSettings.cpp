/*
 * Keeps a test program's settings apart from the user's and from those of other test programs, and
 * lets tests write and read them directly. isolate() must run before the other functions, since it
 * sets the path that later QSettings objects use. Each access opens its own QSettings, and writers
 * sync so that the values reach the file at once.
 */
#include "TestSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace TestSettings {

namespace {
QString keyName(Key key)
{
    switch (key) {
    case Key::sites:
        return QStringLiteral("pelinor.sites");
    case Key::selected:
        return QStringLiteral("pelinor.selected");
    case Key::localRoot:
        return QStringLiteral("pelinor.localRoot");
    case Key::unreadableSites:
        return QStringLiteral("pelinor.sites.unreadable");
    case Key::bbr:
        return QStringLiteral("pelinor.network.bbr");
    }
    Q_UNREACHABLE();
}
} // namespace

void isolate()
{
    QStandardPaths::setTestModeEnabled(true);
    // Test programs run in parallel: each keeps its settings in a folder of its own.
    const QString parent = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // QTemporaryDir does not make missing parent folders.
    QDir().mkpath(parent);
    // Static, so the folder is made on the first call, kept for later ones and removed when the
    // program exits normally.
    static const QTemporaryDir folder(parent + QStringLiteral("/settings-XXXXXX"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    clear();
}

QSettings settings()
{
    return QSettings(QStringLiteral("pelinor"), QStringLiteral("pelinor"));
}

void clear()
{
    QSettings s = settings();
    s.clear();
    s.sync();
    // The queue is a separate file, which clearing QSettings does not touch.
    QFile::remove(queueFilePath());
}

QString queueFilePath()
{
    // Beside the settings.
    return QFileInfo(settings().fileName()).absolutePath() + QStringLiteral("/pelinor-queue.json");
}

QString settingsFileText()
{
    QSettings s = settings();
    // Brings the file up to date before it is read as text; a file that cannot be opened gives an
    // empty string.
    s.sync();
    QFile file(s.fileName());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void store(Key key, const QVariant& value)
{
    QSettings s = settings();
    s.setValue(keyName(key), value);
    s.sync();
}

void storeSites(const QList<Site>& sites)
{
    store(Key::sites, sitesJson(sites));
}

void storeAll(const QList<Site>& sites, const QString& selected, const QString& localRoot)
{
    storeSites(sites);
    store(Key::selected, selected);
    store(Key::localRoot, localRoot);
}

QVariant stored(Key key)
{
    // A key that was not stored gives an invalid QVariant.
    return settings().value(keyName(key));
}

// Builds one compact JSON array in the order given; no sites give "[]".
QByteArray sitesJson(const QList<Site>& sites)
{
    QJsonArray array;
    for (const Site& site : sites)
        array.append(site.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace TestSettings

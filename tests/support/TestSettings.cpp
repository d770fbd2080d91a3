#include "TestSettings.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace TestSettings {

void isolate()
{
    QStandardPaths::setTestModeEnabled(true);
    // Test programs run in parallel: each keeps its settings in a folder of its own.
    const QString parent = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir().mkpath(parent);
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
}

QString settingsFileText()
{
    QSettings s = settings();
    s.sync();
    QFile file(s.fileName());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace TestSettings

#include "TestSettings.h"

#include <QFile>
#include <QStandardPaths>

namespace TestSettings {

void isolate()
{
    QStandardPaths::setTestModeEnabled(true);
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

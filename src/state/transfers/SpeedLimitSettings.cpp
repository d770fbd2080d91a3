/*
 * Keeps one pair of speed limits in QSettings, opening a new settings object for each read or
 * write.
 */
#include "state/transfers/SpeedLimitSettings.h"

#include <QSettings>

namespace {

QSettings settings()
{
    // QSettings can be neither copied nor moved: returned as a temporary, it is built directly in
    // the caller's variable.
    return QSettings(QStringLiteral("pelinor"), QStringLiteral("pelinor"));
}

const QString uploadKey = QStringLiteral("pelinor.limit.upload");
const QString downloadKey = QStringLiteral("pelinor.limit.download");

} // namespace

SpeedLimits readSpeedLimitSettings()
{
    // A negative value, say -5, is raised to 0 as well.
    const QSettings stored = settings();
    // A value that does not read as a number is no limit.
    return SpeedLimits{std::max<qint64>(stored.value(uploadKey).toLongLong(), 0),
                       std::max<qint64>(stored.value(downloadKey).toLongLong(), 0)};
}

void writeSpeedLimitSettings(const SpeedLimits& limits)
{
    QSettings stored = settings();
    stored.setValue(uploadKey, limits.upload);
    stored.setValue(downloadKey, limits.download);
    stored.sync();
}

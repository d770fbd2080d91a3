/*
 * Stamps each text with the local time, drops the oldest line at the limit, then appends and
 * announces the new one.
 */
#include "state/ActivityLog.h"

#include <QTime>

ActivityLog::ActivityLog(QObject* parent) : QObject(parent)
{
}

void ActivityLog::add(const QString& text)
{
    const QString line =
        QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") + text;
    if (m_lines.size() >= maxLines)
        m_lines.removeFirst();
    m_lines.append(line);
    Q_EMIT added(line);
}

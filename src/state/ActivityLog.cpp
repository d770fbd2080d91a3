/*
 * Stamps and stores each entry, failures included, through add, which signals only after storing,
 * so a directly connected slot finds the line last in lines().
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

void ActivityLog::addFailure(const QString& what, const QString& error)
{
    const QString failed = QStringLiteral(" 失败：");
    const QString verb = what.section(QLatin1Char(' '), 0, 0);
    // For "删除 /srv/a.txt" verb is "删除"; an error starting with "删除 " but lacking " 失败：" still gets
    // the prefix.
    const bool namesStep = error.startsWith(verb + QLatin1Char(' ')) && error.contains(failed);
    add(namesStep ? error : what + failed + error);
}

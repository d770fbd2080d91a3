/*
 * Measures a copy's speed as the bytes gained since a base report, divided by the time from that
 * report to now, and words it together with the time left. add must be called in time order, since
 * both it and perSecond search from the oldest sample on. perSecond changes nothing, and its
 * nullopt becomes an empty string in text.
 */
#include "state/TransferRate.h"

#include <cmath>

void TransferRate::add(qint64 atMs, qint64 done)
{
    // With reports at 0, 1000, 2000 and 4500 the window starts at 1500: the one at 0 goes, the one
    // at 1000 stays.
    m_samples.push_back({atMs, done});
    // One report older than the window stays: it is where the window starts.
    while (m_samples.size() > 1 && m_samples[1].at <= atMs - windowMs)
        m_samples.pop_front();
}

std::optional<double> TransferRate::perSecond(qint64 nowMs) const
{
    if (m_samples.empty())
        return std::nullopt;
    // The newest report at or before the window's start, else the oldest.
    auto base = m_samples.cbegin();
    // nowMs may be later than the last add, so the window's start can have passed more samples
    // than add dropped.
    for (auto next = base + 1; next != m_samples.cend() && next->at <= nowMs - windowMs; ++next)
        base = next;
    // Time runs to now, so a stalled copy slows down: 4000 bytes gained since a base at 1000 give
    // 1600 B/s at 3500.
    const qint64 span = nowMs - base->at;
    if (span < shortestMs)
        return std::nullopt;
    // A byte count that went back gives 0, not a negative speed.
    const qint64 bytes = m_samples.back().done - base->done;
    return double(std::max<qint64>(0, bytes)) * 1000.0 / double(span);
}

QString TransferRate::speedText(double bytesPerSecond)
{
    constexpr double kib = 1024;
    if (bytesPerSecond < kib)
        return QString::number(qint64(bytesPerSecond)) + QStringLiteral(" B/s");
    const char* units[] = {"KB/s", "MB/s", "GB/s"};
    double value = bytesPerSecond / kib;
    int unit = 0;
    // Rounded first, so 1023.96 KB/s is written 1.0 MB/s and not 1024.0 KB/s.
    while (unit < 2 && std::round(value * 10) / 10 >= kib) {
        value /= kib;
        ++unit;
    }
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString TransferRate::timeLeftText(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("剩余 %1 秒").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("剩余 %1 分 %2 秒").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("剩余 %1 小时 %2 分").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

QString TransferRate::text(std::optional<double> bytesPerSecond, qint64 remaining)
{
    if (!bytesPerSecond)
        return QString();
    QString speed = speedText(*bytesPerSecond);
    // Also keeps the division below away from a speed of zero.
    if (*bytesPerSecond < 1 || remaining <= 0)
        return speed;
    // Rounded up: 1000 bytes at 300 B/s are written as 4 seconds.
    const auto seconds = qint64(std::ceil(double(remaining) / *bytesPerSecond));
    return speed + QStringLiteral("，") + timeLeftText(seconds);
}

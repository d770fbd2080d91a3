/*
 * Each wait handed out raises the attempt count, which sets the length of the next one until begin
 * resets it.
 */
#include "state/connection/ReconnectSchedule.h"

#include <algorithm>

namespace {

constexpr qint64 firstWait = 1000;
constexpr qint64 longestWait = 30'000;
constexpr qint64 giveUpAfter = qint64(5) * 60'000;

} // namespace

void ReconnectSchedule::begin(qint64 now)
{
    m_droppedAt = now;
    m_attempt = 0;
}

std::optional<qint64> ReconnectSchedule::next(qint64 now)
{
    if (!m_droppedAt)
        return std::nullopt;
    // Capping the shift bounds it: 1000 << 5 is 32000, cut to 30000.
    const qint64 wait = std::min(longestWait, firstWait << std::min(m_attempt, 5));
    if (now + wait - *m_droppedAt > giveUpAfter)
        return std::nullopt;
    ++m_attempt;
    return wait;
}

#include "state/transfers/TransferRate.h"

#include <algorithm>

void TransferRate::add(qint64 atMs, qint64 done)
{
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
    for (auto next = base + 1; next != m_samples.cend() && next->at <= nowMs - windowMs; ++next)
        base = next;
    const qint64 span = nowMs - base->at;
    if (span < shortestMs)
        return std::nullopt;
    const qint64 bytes = m_samples.back().done - base->done;
    return double(std::max<qint64>(0, bytes)) * 1000.0 / double(span);
}

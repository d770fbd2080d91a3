/*
 * Tracks the end of the gapless prefix and parks pieces that start past it until the prefix
 * reaches them.
 */
#include "remote/transfer/WholePrefix.h"

#include <algorithm>

void WholePrefix::add(qint64 offset, qint64 length)
{
    if (length <= 0)
        return;
    const qint64 end = offset + length;
    // From 0, add(10, 5) parks 10 -> 15; add(0, 10) then moves the prefix to 10 and on to 15.
    if (offset > m_whole) {
        qint64& known = m_beyond[offset];
        known = std::max(known, end);
        return;
    }
    m_whole = std::max(m_whole, end);
    // Pieces that the gap kept apart now join on.
    for (auto it = m_beyond.begin(); it != m_beyond.end() && it->first <= m_whole; it = m_beyond.erase(it))
        m_whole = std::max(m_whole, it->second);
}

/*
 * Plans the ranges of a copy and keeps count of those under way. next() hands out a chunk, tails
 * of short answers first, and each chunk must come back exactly once through completed() or
 * abandoned(); otherwise the in-flight count never falls to 0 and finished() stays false.
 */
#include "remote/transfer/ChunkPlanner.h"

#include <algorithm>

ChunkPlanner::ChunkPlanner(qint64 expectedSize, quint32 chunkSize, int maxInFlight, qint64 start)
    : m_chunkSize(chunkSize), m_maxInFlight(maxInFlight), m_known(std::max<qint64>({expectedSize, start, 0})),
      m_next(start)
{
}

std::optional<ChunkPlanner::Chunk> ChunkPlanner::next()
{
    if (m_inFlight >= m_maxInFlight)
        return std::nullopt;
    while (!m_retry.empty()) {
        const Chunk chunk = m_retry.front();
        m_retry.pop_front();
        if (m_end && chunk.offset >= *m_end)
            continue;
        ++m_inFlight;
        return chunk;
    }
    if (m_end && m_next >= *m_end)
        return std::nullopt;
    Chunk chunk{m_next, m_chunkSize, m_next >= m_known};
    if (chunk.speculative) {
        // At most m_ramp speculative chunks are out at once; the limit doubles when one of them
        // brings data past the known size.
        if (m_speculative >= m_ramp)
            return std::nullopt;
        ++m_speculative;
        if (m_ramp == 1)
            chunk.length = std::min(m_chunkSize, probeSize);
    } else {
        // With 100000 bytes known and chunks of 32768, the fourth chunk is cut to 1696.
        chunk.length = quint32(std::min<qint64>(m_chunkSize, m_known - m_next));
    }
    m_next += chunk.length;
    ++m_inFlight;
    return chunk;
}

void ChunkPlanner::settle(const Chunk& chunk)
{
    --m_inFlight;
    if (chunk.speculative)
        --m_speculative;
}

void ChunkPlanner::completed(const Chunk& chunk, quint32 received)
{
    settle(chunk);
    if (received == 0) {
        // Empty answers may arrive out of order, so the lowest offset wins.
        m_end = std::min(m_end.value_or(chunk.offset), chunk.offset);
        return;
    }
    const qint64 end = chunk.offset + qint64(received);
    if (end > m_known) {
        m_known = end;
        if (chunk.speculative)
            m_ramp = std::min(m_ramp * 2, m_maxInFlight);
    }
    // 10000 bytes received of 32768 asked for at offset 0 queue a tail of 22768 at 10000.
    if (received < chunk.length)
        m_retry.push_back(Chunk{end, chunk.length - received, false});
}

void ChunkPlanner::abandoned(const Chunk& chunk)
{
    settle(chunk);
}

bool ChunkPlanner::finished() const
{
    if (!m_end || m_inFlight > 0)
        return false;
    return std::none_of(m_retry.begin(), m_retry.end(), [this](const Chunk& c) { return c.offset < *m_end; });
}

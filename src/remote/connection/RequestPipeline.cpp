/*
 * Keeps up to the given depth of requests in flight and gives replies back in sending order, until
 * the limit, stop() or a failed reply ends the sending.
 */
#include "remote/connection/RequestPipeline.h"

#include "remote/connection/Connection.h"

RequestPipeline::RequestPipeline(Connection& connection, sftp::PacketType type, Build build, int depth,
                                 std::optional<qsizetype> limit)
    : m_connection(connection), m_type(type), m_build(std::move(build)), m_depth(depth), m_limit(limit),
      m_stopped(limit && *limit <= 0)
{
}

void RequestPipeline::topUp(int lane)
{
    while (!m_stopped && m_sent.size() < size_t(m_depth)) {
        // With a limit of 3, the third request sets m_stopped yet still goes out below.
        if (m_limit && ++m_made == *m_limit)
            m_stopped = true; // this one is the last
        const quint32 id = m_connection.nextId();
        m_sent.emplace_back(m_connection, m_connection.requestsFor(lane), m_type, id, m_build(id));
    }
}

sftp::Reply RequestPipeline::takeOldest()
{
    // Taken off the queue first, since await_resume can throw.
    SentRequest oldest = std::move(m_sent.front());
    m_sent.pop_front();
    try {
        return oldest.await_resume();
    } catch (...) {
        m_stopped = true;
        throw;
    }
}

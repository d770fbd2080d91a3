#include "remote/transfer/TransferPipeline.h"

#include "remote/ResumeRecord.h"
#include "remote/connection/Connection.h"

#include <algorithm>

TransferPipeline::TransferPipeline(Connection& connection, int lane, QByteArray handle, QString remotePath,
                                   qint64 size, quint32 requestSize, TransferProgress progress, qint64 start)
    : m_connection(connection), m_scheduler(connection.scheduler()), m_remotePath(std::move(remotePath)),
      m_requestSize(requestSize), m_planner(size, requestSize, maxRequests, start),
      m_progress(std::move(progress)), m_whole(start)
{
    alsoOn(lane, std::move(handle));
}

void TransferPipeline::alsoOn(int lane, QByteArray handle)
{
    m_routes.push_back(Route{m_connection.requestsFor(lane), std::move(handle)});
}

size_t TransferPipeline::quietestRoute() const
{
    size_t quietest = 0;
    for (size_t i = 1; i < m_routes.size(); ++i) {
        if (m_routes[i].outstanding < m_routes[quietest].outstanding)
            quietest = i;
    }
    return quietest;
}

void TransferPipeline::landed(qint64 offset, qint64 length)
{
    const qint64 before = m_whole.bytes();
    m_whole.add(offset, length);
    if (m_record && m_whole.bytes() != before)
        m_record->advance(m_whole.bytes());
}

bool TransferPipeline::await_suspend(std::coroutine_handle<> waiter)
{
    // A connection that has already ended would never drive nor end it.
    if (!m_connection.isOpen()) {
        m_error = m_connection.failure();
        return false;
    }
    // Nor would a lane lost since its handle was opened.
    if (std::ranges::any_of(m_routes, [](const Route& route) { return !route.table; })) {
        m_error = m_connection.laneFailure();
        return false;
    }
    m_waiter = waiter;
    m_scheduler.addPump(this);
    return true;
}

qint64 TransferPipeline::await_resume()
{
    if (m_error)
        std::rethrow_exception(m_error);
    return *m_planner.end();
}

std::optional<ChunkPlanner::Chunk> TransferPipeline::takeChunk()
{
    if (m_error || m_done)
        return std::nullopt;
    // Routes answer out of order, and what lies past the whole prefix is
    // sent again after a cut: requests run at most twice the budget ahead
    // of it, however far one route lags.
    if (m_routes.size() > 1 && m_planner.frontier() - m_whole.bytes() >= 2 * m_scheduler.meter().budget())
        return std::nullopt;
    if (!m_scheduler.rateAllows(direction()) || !m_scheduler.takeBudget(m_requestSize, budgetAllowance()))
        return std::nullopt;
    const std::optional<ChunkPlanner::Chunk> chunk = m_planner.next();
    // Only what the chunk asks for stays taken.
    m_scheduler.giveBudget(chunk ? m_requestSize - chunk->length : m_requestSize);
    if (chunk)
        m_scheduler.spendRate(direction(), chunk->length);
    return chunk;
}

void TransferPipeline::connectionEnded(const std::exception_ptr& why)
{
    fail(why);
    maybeFinish();
}

void TransferPipeline::cancel(const std::exception_ptr& why)
{
    if (m_done)
        return;
    fail(why);
    maybeFinish();
}

void TransferPipeline::fail(const std::exception_ptr& error)
{
    if (!m_error)
        m_error = error;
}

void TransferPipeline::finish()
{
    m_done = true;
    m_scheduler.removePump(this);
    m_connection.defer([waiter = m_waiter] { waiter.resume(); });
}

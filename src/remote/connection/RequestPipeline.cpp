#include "remote/connection/RequestPipeline.h"

#include "remote/connection/Connection.h"

RequestPipeline::RequestPipeline(Connection& connection, sftp::PacketType type, Build build, int depth)
    : m_connection(connection), m_type(type), m_build(std::move(build)), m_depth(depth)
{
}

bool RequestPipeline::suspend(std::coroutine_handle<> handle, bool commandLane)
{
    if (!m_connection.isOpen()) {
        m_error = m_connection.failure();
        return false;
    }
    topUp(commandLane);
    if (m_error || m_state->slots.empty())
        return false;
    const Slot& oldest = m_state->slots.front();
    if (oldest.reply || oldest.error)
        return false;
    m_state->waiter = handle;
    return true;
}

void RequestPipeline::topUp(bool commandLane)
{
    while (!m_stopped && m_state->slots.size() < size_t(m_depth)) {
        // A task on the lane whose channel was lost meanwhile fails: its
        // handles mean nothing on the other channel.
        RequestTable* table = m_connection.requestsFor(commandLane);
        if (!table) {
            m_error = m_connection.laneFailure();
            return;
        }
        const quint64 sequence = m_state->firstSequence + m_state->slots.size();
        m_state->slots.emplace_back();
        const quint32 id = m_connection.requests().nextId();
        const bool sent = table->send(
            m_type, id, m_build(id),
            [state = m_state, sequence](const sftp::Reply* reply, const std::exception_ptr& error) {
                if (sequence < state->firstSequence)
                    return;
                Slot& slot = state->slots[size_t(sequence - state->firstSequence)];
                if (reply)
                    slot.reply = *reply;
                else
                    slot.error = error;
                const Slot& oldest = state->slots.front();
                if (state->waiter && (oldest.reply || oldest.error))
                    std::exchange(state->waiter, {}).resume();
            });
        if (!sent) {
            m_state->slots.pop_back();
            m_error = m_connection.failure();
            return;
        }
    }
}

sftp::Reply RequestPipeline::takeOldest()
{
    if (m_state->slots.empty() || (!m_state->slots.front().reply && !m_state->slots.front().error)) {
        m_stopped = true;
        std::rethrow_exception(m_error ? m_error : m_connection.failure());
    }
    Slot oldest = std::move(m_state->slots.front());
    m_state->slots.pop_front();
    ++m_state->firstSequence;
    if (oldest.error) {
        m_stopped = true;
        std::rethrow_exception(oldest.error);
    }
    return std::move(*oldest.reply);
}

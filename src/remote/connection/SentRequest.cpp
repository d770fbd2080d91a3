/*
 * Sends a request at once and keeps its outcome in a state shared with the reply handler,
 * whichever of reply and awaiting comes first.
 */
#include "remote/connection/SentRequest.h"

#include "remote/connection/Connection.h"

SentRequest::SentRequest(Connection& connection, RequestTable* table, sftp::PacketType type, quint32 id,
                         QByteArray packet)
{
    if (!table) {
        m_state->error = connection.laneFailure();
        return;
    }
    // The handler captures the state, not this, since a SentRequest may be moved or destroyed
    // before the reply.
    const bool sent =
        table->send(type, id, std::move(packet),
                    [state = m_state](const sftp::Reply* reply, const std::exception_ptr& error) {
                        if (reply)
                            state->reply = *reply;
                        else
                            state->error = error;
                        if (state->waiter)
                            std::exchange(state->waiter, {}).resume();
                    });
    if (!sent)
        m_state->error = connection.laneFailure();
}

sftp::Reply SentRequest::await_resume()
{
    if (m_state->error)
        std::rethrow_exception(m_state->error);
    // Moves the reply out, so it can be taken only once.
    return std::move(*m_state->reply);
}

#include "remote/connection/RequestAwaiter.h"

#include "remote/connection/Connection.h"

RequestAwaiter::RequestAwaiter(Connection& connection, sftp::PacketType type, quint32 id, QByteArray packet)
    : m_connection(connection), m_type(type), m_id(id), m_packet(std::move(packet))
{
}

bool RequestAwaiter::await_ready()
{
    if (m_connection.isOpen())
        return false;
    m_error = m_connection.failure();
    return true;
}

bool RequestAwaiter::send(std::coroutine_handle<> handle, int lane)
{
    // A task on the lane whose channel was lost meanwhile fails: its handles
    // mean nothing on the other channel (requestsFor gives no table then).
    m_sent.emplace(m_connection, m_connection.requestsFor(lane), m_type, m_id, std::move(m_packet));
    return m_sent->await_suspend(handle);
}

sftp::Reply RequestAwaiter::await_resume()
{
    if (m_error)
        std::rethrow_exception(m_error);
    return m_sent->await_resume();
}

SendAwaiter::SendAwaiter(Connection& connection, sftp::PacketType type, quint32 id, QByteArray packet)
    : m_connection(connection), m_type(type), m_id(id), m_packet(std::move(packet))
{
}

void SendAwaiter::send(int lane)
{
    m_sent.emplace(m_connection, m_connection.requestsFor(lane), m_type, m_id, std::move(m_packet));
}

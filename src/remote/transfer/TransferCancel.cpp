#include "remote/TransferCancel.h"

#include "remote/connection/Connection.h"

TransferCancelled::TransferCancelled() : APIFailure(QStringLiteral("已取消"))
{
}

void TransferCancel::cancel()
{
    if (m_cancelled.exchange(true))
        return;
    // Posted under the lock: while attached, the connection outlives the copy.
    std::lock_guard lock(m_mutex);
    if (m_connection) {
        m_connection->post([self = shared_from_this()](const std::exception_ptr& ended) {
            if (!ended)
                self->stopNow();
        });
    }
}

void TransferCancel::attach(Connection& connection)
{
    std::lock_guard lock(m_mutex);
    m_connection = &connection;
}

void TransferCancel::detach()
{
    std::lock_guard lock(m_mutex);
    m_connection = nullptr;
    m_stop = {};
}

void TransferCancel::check() const
{
    if (m_cancelled)
        throw TransferCancelled();
}

void TransferCancel::whileWaiting(std::function<void()> stop)
{
    m_stop = std::move(stop);
}

void TransferCancel::stopNow()
{
    // Taken out first: stopping may resume the copy, which clears it.
    if (std::function<void()> stop = std::exchange(m_stop, {}))
        stop();
}

/*
 * Runs a connection's main() on a thread of its own and hands it close requests and posted jobs
 * from the caller's thread. Speed limits and ending callbacks touch the connection inside such
 * jobs, on the I/O thread.
 */
#include "remote/connection/ConnectionThread.h"

// The thread's closure holds its own reference, so the connection outlives this object when the
// destructor detaches.
ConnectionThread::ConnectionThread(ConnectOptions options)
    : m_connection(std::make_shared<Connection>(std::move(options))),
      m_thread([connection = m_connection] { connection->main(); })
{
}

ConnectionThread::~ConnectionThread()
{
    m_connection->abandon();
    m_connection->requestClose(true);
    // A thread cannot join itself, which would happen if the last owner went away inside a job.
    if (m_connection->isConnecting() || m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

QFuture<void> ConnectionThread::close()
{
    const std::shared_ptr<QPromise<void>> promise = promised<void>();
    QFuture<void> future = promise->future();
    // Closing while still connecting gives the connect up, credentials unsent.
    m_connection->abandon();
    m_connection->requestClose(true, [promise] { promise->finish(); });
    return future;
}

void ConnectionThread::closeWhenIdle()
{
    m_connection->requestClose(false);
}

void ConnectionThread::setSpeedLimits(const SpeedLimits& limits)
{
    // A raw pointer, because a shared one in a job queued inside the connection would make it own
    // itself.
    Connection* connection = m_connection.get();
    connection->post([connection, limits](const std::exception_ptr& ended) {
        if (!ended)
            connection->scheduler().setSpeedLimits(limits);
    });
}

void ConnectionThread::whenEnding(std::function<void(const std::exception_ptr& why)> ended)
{
    Connection* connection = m_connection.get();
    connection->post([connection, ended = std::move(ended)](const std::exception_ptr& failed) {
        // Too late to register here, so the callback gets the reason directly.
        if (failed)
            ended(failed);
        else
            connection->whenEnding(ended);
    });
}

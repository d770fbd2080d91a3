/*
 * Runs a ConnectionCore's main() on its own thread, which shares ownership of the core, and
 * forwards close requests to it.
 */
#include "remote/connection/SftpConnection.h"

SftpConnection::SftpConnection(ConnectOptions options)
    : m_core(std::make_shared<ConnectionCore>(std::move(options))),
      m_thread([core = m_core] { core->main(); })
{
}

SftpConnection::~SftpConnection()
{
    m_core->abandon();
    m_core->requestClose(true);
    if (m_core->isConnecting() || m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

QFuture<void> SftpConnection::close()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    // The callback shares the promise, keeping it alive after this call returns until the close is
    // reported.
    m_core->requestClose(true, [promise] { promise->finish(); });
    return future;
}

void SftpConnection::closeWhenIdle()
{
    m_core->requestClose(false);
}

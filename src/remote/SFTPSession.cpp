#include "SFTPSession.h"

#include "APIFailure.h"

#include <QtConcurrent>

class SFTPConnection {};

namespace {
template <typename T>
QFuture<T> notConnected()
{
    return QtConcurrent::run([]() -> T { throw APIFailure(QStringLiteral("还没有连接")); });
}
} // namespace

SFTPSession::SFTPSession() = default;
SFTPSession::~SFTPSession() = default;
QFuture<void> SFTPSession::connect(const Site&, const QString&) { return notConnected<void>(); }
QFuture<void> SFTPSession::disconnect() { return QtConcurrent::run([] {}); }
QFuture<RemoteListing> SFTPSession::list() { return notConnected<RemoteListing>(); }
QFuture<void> SFTPSession::cdup() { return notConnected<void>(); }
QFuture<void> SFTPSession::cd(const QString&) { return notConnected<void>(); }
QFuture<void> SFTPSession::mkdir(const QString&) { return notConnected<void>(); }
QFuture<void> SFTPSession::remove(const RemoteItem&) { return notConnected<void>(); }
QFuture<void> SFTPSession::rename(const QString&, const QString&) { return notConnected<void>(); }
QFuture<void> SFTPSession::download(const QString&, const QString&, TransferProgress) { return notConnected<void>(); }
QFuture<void> SFTPSession::upload(const QString&, const QString&, TransferProgress) { return notConnected<void>(); }
void SFTPSession::setKnownHostsPath(const QString& path) { m_knownHostsPath = path; }
void SFTPSession::setHostKeyQuestion(HostKeyQuestion q) { m_hostKeyQuestion = std::move(q); }
QString SFTPSession::pwd() const { std::lock_guard lock(m_mutex); return m_pwd; }
bool SFTPSession::isConnected() const { std::lock_guard lock(m_mutex); return bool(m_connection); }

/*
 * Builds a server, starts it and connects a session to it, keeping both as members for the test to
 * use. A failure at either step makes connectTo() return false, and skipReason() then tells the
 * two apart.
 */
#include "SessionFixture.h"

#include "Await.h"
#include "ScriptedSftpServer.h"
#include "SshdServer.h"

#include <QDir>
#include <QTest>

void SessionFixture::addServers()
{
    QTest::addColumn<Server>("server");
    QTest::newRow("sshd") << Server::Sshd;
    // Raw has no row here, so tests that want it must ask for it by name.
    QTest::newRow("asyncssh") << Server::AsyncSsh;
}

bool SessionFixture::connectTo(Server kind, const QStringList& arguments)
{
    if (kind == Server::Sshd)
        m_server = std::make_unique<SshdServer>(arguments);
    else
        m_server = std::make_unique<ScriptedSftpServer>(arguments, kind == Server::Raw
                                                                       ? ScriptedSftpServer::Kind::Raw
                                                                       : ScriptedSftpServer::Kind::AsyncSsh);
    if (!m_server->start())
        return false;
    m_session = std::make_unique<SFTPSession>();
    QFuture<QString> connected = m_session->connect(m_server->site(), m_server->password());
    // Finishing is not enough: a refused login also finishes, but with an error text.
    return QTest::qWaitFor([&] { return connected.isFinished(); }, 120000) && errorOf(connected).isEmpty();
}

QString SessionFixture::skipReason() const
{
    // No reason from the server means that it started and the session failed, so its output is
    // shown instead.
    return m_server->skipReason().isEmpty() ? QStringLiteral("cannot connect: ") + m_server->output()
                                            : m_server->skipReason();
}

void SessionFixture::resetAll()
{
    // The session goes first, while its server is still there.
    m_session.reset();
    m_server.reset();
    m_local.clear();
}

QString SessionFixture::remote(const QString& name) const
{
    return m_server->localPath(RemoteItem::join(m_server->remoteFolder(), name));
}

QStringList SessionFixture::localNames() const
{
    // Hidden is needed to list names that begin with a dot.
    return QDir(m_local.path()).entryList(QDir::Files | QDir::Hidden);
}

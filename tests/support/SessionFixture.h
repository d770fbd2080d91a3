#pragma once

#include "TestFolder.h"
#include "TestServer.h"
#include "remote/SFTPSession.h"

#include <QStringList>
#include <memory>

// For the engine's tests: a test server of a chosen kind, a session
// connected to it, and a local folder of the test's own.
class SessionFixture {
public:
    enum class Server { Sshd, AsyncSsh, Raw };

protected:
    // The sshd and AsyncSSH rows of a data table, in the column "server".
    static void addServers();
    // Starts a server and connects a new session to its writable folder;
    // false when the test has to skip (see skipReason). arguments are extra
    // sshd_config lines for sshd, command-line options for the others.
    bool connectTo(Server kind, const QStringList& arguments = {});
    QString skipReason() const;
    // Ends the session and the server, and empties the local folder.
    void resetAll();

    QString local(const QString& name) const { return m_local.filePath(name); }
    // Where a file of the server's writable folder lies on this machine.
    QString remote(const QString& name) const;
    // Names in the local folder: a temporary file left behind shows here.
    QStringList localNames() const;

    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<SFTPSession> m_session;
    TestFolder m_local;
};

#define CONNECT_OR_SKIP(...)                                                                                 \
    if (!connectTo(__VA_ARGS__))                                                                             \
    QSKIP(qPrintable(skipReason()))

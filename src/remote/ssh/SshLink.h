#pragma once

#include "remote/ssh/ConnectOptions.h"
#include "remote/ssh/SshConfig.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

struct ssh_session_struct;
class JumpHost;

// The SSH connection under a transport: the TCP connection (directly or
// through the configured jump host), key exchange, host-key check and login,
// blocking with a 30 s time-out on the thread that opens it.
class SshLink final {
public:
    // How long connecting and each of its steps may take.
    static constexpr long connectTimeoutSeconds = 30;

    SshLink();
    ~SshLink();
    SshLink(const SshLink&) = delete;
    SshLink& operator=(const SshLink&) = delete;

    // Throws APIFailure.
    void open(const ConnectOptions& options);
    // Any thread: gives up an open() under way. Its blocking calls fail at
    // once (the socket is shut down) and no login is attempted after this.
    void interrupt();

    // libssh's session; null before open().
    ssh_session_struct* session() const { return m_session; }
    // host:port as connected to, for messages.
    const QString& endpoint() const { return m_endpoint; }
    // The server open() reached: its endpoint and host key.
    const QString& server() const { return m_server; }
    // The connection is open.
    bool isOpen() const;
    // libssh's description of the last failure.
    QString lastError() const;
    // Throws what with lastError() as its detail.
    [[noreturn]] void fail(const QString& what) const;
    // What the user is to be told about the connection open() made (a host
    // key trusted but not recorded); empty when there is nothing.
    QString notice() const { return m_notices.join(QStringLiteral("；")); }
    // The congestion control of the TCP connection open() made (to the jump
    // host, if any); empty when unknown.
    const QString& congestionControl() const { return m_congestionControl; }
    // Disconnects, waiting briefly; failures are ignored. The channels on
    // the session are to be freed first.
    void close();

private:
    // Throws once interrupt() was called.
    void throwIfInterrupted();
    int connectSocket(const ConnectOptions& options, const HostSettings& config, const QString& host,
                      int port);

    ssh_session_struct* m_session = nullptr;
    std::unique_ptr<JumpHost> m_jump; // ended after the session it carries
    // Ours: libssh does not close a descriptor it was given. Set and closed
    // on the connection's thread, shut down from any; both under m_socketMutex.
    int m_socket = -1;
    std::mutex m_socketMutex;
    bool m_interrupted = false; // under m_socketMutex
    QString m_endpoint;
    QString m_server;
    QStringList m_notices;
    QString m_congestionControl;
};

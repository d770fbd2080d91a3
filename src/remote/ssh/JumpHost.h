#pragma once

#include "remote/ssh/Authenticator.h"
#include "remote/ssh/KnownHosts.h"

#include <QString>
#include <atomic>
#include <thread>

struct ssh_session_struct;
struct ssh_channel_struct;

// Where the jump host is and how to log in there.
struct JumpOptions {
    QString host; // the real address, after the configuration's HostName
    int port = 22;
    QString username;
    HostKeyPolicy hostKeys;
    LoginSettings login;
    bool preferBbr = true; // see openTcpConnection
};

// A connection through one jump host (ProxyJump): an SSH session to the jump
// host with a direct-tcpip channel to the target, bridged by a small thread
// to one end of a local socket pair. The other end carries the target's SSH
// session as if it were its TCP connection.
class JumpHost final {
public:
    // Connects, checks the jump host's key, logs in and opens the channel to
    // targetHost:targetPort. Blocks; throws APIFailure.
    JumpHost(const JumpOptions& options, const QString& targetHost, int targetPort);
    // Stops the bridge and closes the jump session.
    ~JumpHost();
    JumpHost(const JumpHost&) = delete;
    JumpHost& operator=(const JumpHost&) = delete;

    // The local end for the target's session; the caller closes it.
    int socket() const { return m_outer; }
    // A warning about the jump host's key (see verifyHostKey), or empty.
    const QString& notice() const { return m_notice; }
    // The congestion control of the TCP connection to the jump host.
    const QString& congestionControl() const { return m_congestionControl; }

private:
    void pump();
    void release();

    ssh_session_struct* m_session = nullptr;
    ssh_channel_struct* m_channel = nullptr;
    int m_tcp = -1;
    int m_inner = -1; // the bridge's end
    int m_outer = -1;
    int m_stopFd = -1;
    std::thread m_thread;
    QString m_notice;
    QString m_congestionControl;
};

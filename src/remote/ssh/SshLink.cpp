/*
 * Builds one logged-in SSH session in a single blocking sequence: settings, socket, key exchange,
 * host-key check, login. The socket is connected here, directly or by way of a jump host, and
 * handed to libssh, so that another thread can shut it down while libssh is blocked on it. The
 * mutex guards only that descriptor and the interrupted flag; everything else belongs to the
 * opening thread. A step that fails throws and leaves what was made so far for close(), which the
 * destructor also calls.
 */
#include "remote/ssh/SshLink.h"

#include "model/APIFailure.h"
#include "remote/ssh/Authenticator.h"
#include "remote/ssh/JumpHost.h"
#include "remote/ssh/KnownHosts.h"
#include "remote/ssh/TcpConnect.h"

#include <libssh/libssh.h>

#include <chrono>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::chrono::seconds connectTimeout{SshLink::connectTimeoutSeconds};

// libssh's default sets, widened by older algorithms so that older servers
// can be reached. AES-GCM leads the ciphers: it is the fastest here.
constexpr char ciphers[] = "aes128-gcm@openssh.com,chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,"
                           "aes256-ctr,aes192-ctr,aes128-ctr";
// The order is a preference: SSH settles on the first entry of the client's list that the server
// offers too, so the SHA-1 group at the end serves only servers that have none of the others.
constexpr char keyExchanges[] = "curve25519-sha256,curve25519-sha256@libssh.org,"
                                "ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,"
                                "diffie-hellman-group18-sha512,diffie-hellman-group16-sha512,"
                                "diffie-hellman-group-exchange-sha256,"
                                "diffie-hellman-group14-sha256,diffie-hellman-group14-sha1";
// How to log in to host, as the site and the OpenSSH configuration say.
LoginSettings loginSettings(const ConnectOptions& options, const HostSettings& config,
                            const QString& endpoint)
{
    LoginSettings login;
    login.endpoint = endpoint;
    login.timeoutSeconds = int(SshLink::connectTimeoutSeconds);
    login.user = options.username;
    login.password = options.password;
    login.identityFiles = config.identityFiles;
    login.identitiesOnly = config.identitiesOnly;
    // Empty when the variable is unset; open() then leaves libssh's agent option alone.
    login.agentSocket = qEnvironmentVariable("SSH_AUTH_SOCK");
    login.questions = options.questions;
    login.notes = options.notes;
    return login;
}

} // namespace

SshLink::SshLink() = default;

SshLink::~SshLink()
{
    close();
}

// The text lives in the session, so it has to be fetched before close() frees that; without a
// session it is empty.
QString SshLink::lastError() const
{
    return m_session ? QString::fromUtf8(ssh_get_error(m_session)) : QString();
}

void SshLink::fail(const QString& what) const
{
    throw APIFailure(withDetail(what, lastError()));
}

void SshLink::open(const ConnectOptions& options)
{
    // The OpenSSH configuration may give an alias its real address and port;
    // a port the site states other than 22 wins, as the command line does.
    const HostSettings config = readHostSettings(options.host, options.username, options.configFiles);
    const QString realHost = config.hostName.isEmpty() ? options.host : config.hostName;
    // A copy, so that the target's alias set below does not reach options.hostKeys, from which
    // connectSocket() starts the jump host's policy.
    HostKeyPolicy hostKeys = options.hostKeys;
    hostKeys.notes = options.notes;
    if (!config.hostKeyAlias.isEmpty())
        hostKeys.hostKeyAlias = config.hostKeyAlias;
    // With Port 2222 in the configuration, a site port of 22 becomes 2222, while a site port of
    // 2200 stays 2200.
    const int port = options.port == 22 && config.port ? *config.port : int(options.port);
    m_endpoint = realHost % QLatin1Char(':') % QString::number(port);
    m_server.clear();
    m_notices.clear();
    m_session = ssh_new();
    if (!m_session)
        throw APIFailure(QStringLiteral("无法创建 SSH 会话"));

    const QByteArray host = realHost.toUtf8();
    const QByteArray user = options.username.toUtf8();
    const long timeout = connectTimeoutSeconds;
    // Keeps libssh from reading the OpenSSH files itself during ssh_connect(), which could
    // override the values worked out above.
    const bool processConfig = false;
    // The chain stops at the first option refused, so the error text fail() adds is about that
    // one.
    const bool ok = ssh_options_set(m_session, SSH_OPTIONS_HOST, host.constData()) == SSH_OK &&
                    ssh_options_set(m_session, SSH_OPTIONS_PORT, &port) == SSH_OK &&
                    ssh_options_set(m_session, SSH_OPTIONS_USER, user.constData()) == SSH_OK &&
                    ssh_options_set(m_session, SSH_OPTIONS_TIMEOUT, &timeout) == SSH_OK &&
                    ssh_options_set(m_session, SSH_OPTIONS_PROCESS_CONFIG, &processConfig) == SSH_OK &&
                    ssh_options_set(m_session, SSH_OPTIONS_CIPHERS_C_S, ciphers) == SSH_OK &&
                    ssh_options_set(m_session, SSH_OPTIONS_CIPHERS_S_C, ciphers) == SSH_OK &&
                    ssh_options_set(m_session, SSH_OPTIONS_KEY_EXCHANGE, keyExchanges) == SSH_OK &&
                    offerHostKeyAlgorithms(m_session, realHost, port, hostKeys);
    if (!ok)
        fail(QStringLiteral("连接 %1 的设置无效").arg(m_endpoint));

    const int socket = connectSocket(options, config, realHost, port);
    {
        std::lock_guard lock(m_socketMutex);
        m_socket = socket;
    }
    // An interrupt() that came before m_socket was set could only raise the flag. Checking after
    // the socket is published leaves no gap: either interrupt() sees the socket or this sees the
    // flag.
    throwIfInterrupted();
    // Given a connected descriptor, ssh_connect() makes no TCP connection of its own and starts
    // with the SSH handshake.
    if (ssh_options_set(m_session, SSH_OPTIONS_FD, &m_socket) != SSH_OK)
        fail(QStringLiteral("连接 %1 的设置无效").arg(m_endpoint));
    if (ssh_connect(m_session) != SSH_OK)
        fail(QStringLiteral("无法连接到 %1").arg(m_endpoint));

    // Has to come before logIn(), so that no credential goes to a host whose key was not accepted.
    m_notices << verifyHostKey(m_session, realHost, port, hostKeys);
    // Drops empty notices, which would otherwise show up as stray separators in notice().
    m_notices.removeAll(QString());
    const PublicKeyText key = serverKey(m_session, realHost, port);
    // Reads like "host:22 ssh-ed25519 <base64>". SshTransport files the learned channel limit
    // under this text, so another port or host key counts as another server.
    m_server = m_endpoint % QLatin1Char(' ') % QLatin1StringView(key.type) % QLatin1Char(' ') %
               QLatin1StringView(key.base64);

    // A connect given up during the key exchange sends no credential.
    throwIfInterrupted();
    const LoginSettings login = loginSettings(options, config, m_endpoint);
    const QByteArray agent = login.agentSocket.toUtf8();
    if (!agent.isEmpty() &&
        ssh_options_set(m_session, SSH_OPTIONS_IDENTITY_AGENT, agent.constData()) != SSH_OK)
        fail(QStringLiteral("连接 %1 的设置无效").arg(m_endpoint));
    logIn(m_session, login);
}

void SshLink::interrupt()
{
    // The descriptor is shut down, not closed: blocked calls on it wake up, but its number stays
    // taken until close(), so libssh cannot end up using an unrelated file that was given the same
    // number.
    std::lock_guard lock(m_socketMutex);
    m_interrupted = true;
    if (m_socket >= 0)
        ::shutdown(m_socket, SHUT_RDWR);
}

void SshLink::throwIfInterrupted()
{
    std::lock_guard lock(m_socketMutex);
    if (m_interrupted)
        throw APIFailure(QStringLiteral("已放弃连接 %1").arg(m_endpoint));
}

int SshLink::connectSocket(const ConnectOptions& options, const HostSettings& config, const QString& host,
                           int port)
{
    if (config.proxyJump.isEmpty()) {
        const int socket = openTcpConnection(host, port, connectTimeout, options.preferBbr);
        m_congestionControl = tcpCongestionControl(socket);
        return socket;
    }
    const std::optional<JumpTarget> jump = parseProxyJump(config.proxyJump);
    if (!jump)
        throw APIFailure(
            QStringLiteral("无法使用跳板“%1”：只支持一个跳板（[用户@]主机[:端口]）").arg(config.proxyJump));
    // The jump host is looked up under its own name, so it gets its own address, port, user and
    // identity files. A ProxyJump among these settings is not followed.
    const HostSettings jumpConfig = readHostSettings(jump->host, options.username, options.configFiles);
    JumpOptions via;
    via.host = jumpConfig.hostName.isEmpty() ? jump->host : jumpConfig.hostName;
    // portGiven tells a written ":22" from the default: "gate:22" means 22 even if the
    // configuration says 2200 for gate, while plain "gate" takes 2200.
    via.port = jump->portGiven ? jump->port : jumpConfig.port.value_or(22);
    via.username = !jump->user.isEmpty()        ? jump->user
                   : !jumpConfig.user.isEmpty() ? jumpConfig.user
                                                : options.username;
    via.hostKeys = options.hostKeys;
    via.hostKeys.hostKeyAlias = jumpConfig.hostKeyAlias; // the target's alias is not the jump host's
    via.hostKeys.notes = options.notes;
    via.login = loginSettings(options, jumpConfig, via.host % QLatin1Char(':') % QString::number(via.port));
    via.login.user = via.username;
    // The stored password belongs to the site: the jump host's is asked for.
    via.login.password.reset();
    via.preferBbr = options.preferBbr;
    // host and port are the final target, which the jump host is to reach; the descriptor returned
    // below carries the target's session.
    m_jump = std::make_unique<JumpHost>(via, host, port);
    m_notices << m_jump->notice();
    m_congestionControl = m_jump->congestionControl();
    return m_jump->socket();
}

bool SshLink::isOpen() const
{
    return m_session && (ssh_get_status(m_session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) == 0 &&
           ssh_is_connected(m_session);
}

void SshLink::close()
{
    // libssh closes the socket itself only after some errors; then it no
    // longer reports it as its descriptor.
    const bool socketOpen = m_socket >= 0 && (!m_session || ssh_get_fd(m_session) == m_socket);
    // Freed only after socketOpen is worked out, because that asks the session for its descriptor.
    if (m_session) {
        ssh_disconnect(m_session);
        ssh_free(m_session);
        m_session = nullptr;
    }
    // Closing and resetting under one lock means interrupt() never shuts down a number that is
    // already closed and perhaps in use again.
    std::lock_guard lock(m_socketMutex);
    if (socketOpen)
        ::close(m_socket);
    m_socket = -1;
    // Last, because ssh_disconnect() above still sends its farewell through the jump host.
    m_jump.reset();
}

/*
 * Logs in to a jump host, opens a forwarding channel to the target and copies bytes between that
 * channel and a local socket pair on a thread. The constructor does the blocking work in order and
 * starts the thread last; from then on pump() alone uses the session and channel, until the
 * destructor signals m_stopFd and joins. release() copes with a half-built object, so it serves
 * both a failing constructor and the destructor.
 */
#include "remote/ssh/JumpHost.h"

#include "model/APIFailure.h"
#include "remote/ssh/TcpConnect.h"

#include <libssh/libssh.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr long connectTimeoutSeconds = 30;
constexpr std::chrono::seconds connectTimeout{connectTimeoutSeconds};
constexpr size_t chunk = size_t(32) * 1024;
constexpr int pollMs = 500;

} // namespace

JumpHost::JumpHost(const JumpOptions& options, const QString& targetHost, int targetPort)
{
    const QString endpoint = options.host % QLatin1Char(':') % QString::number(options.port);
    const auto fail = [this, &endpoint](const QString& what) {
        // Read before release(), which frees the session holding the text. The release is needed
        // because a constructor that throws gets no destructor call.
        const QString detail = m_session ? QString::fromUtf8(ssh_get_error(m_session)) : QString();
        release();
        throw APIFailure(withDetail(what.arg(endpoint), detail));
    };
    m_session = ssh_new();
    if (!m_session)
        throw APIFailure(QStringLiteral("无法创建 SSH 会话"));
    const QByteArray host = options.host.toUtf8();
    const QByteArray user = options.username.toUtf8();
    const QByteArray agent = options.login.agentSocket.toUtf8();
    const long timeout = connectTimeoutSeconds;
    // The address already has the configuration applied, so libssh is kept from reading ssh_config
    // itself.
    const bool processConfig = false;
    bool ok = ssh_options_set(m_session, SSH_OPTIONS_HOST, host.constData()) == SSH_OK &&
              ssh_options_set(m_session, SSH_OPTIONS_PORT, &options.port) == SSH_OK &&
              ssh_options_set(m_session, SSH_OPTIONS_USER, user.constData()) == SSH_OK &&
              ssh_options_set(m_session, SSH_OPTIONS_TIMEOUT, &timeout) == SSH_OK &&
              ssh_options_set(m_session, SSH_OPTIONS_PROCESS_CONFIG, &processConfig) == SSH_OK &&
              offerHostKeyAlgorithms(m_session, options.host, options.port, options.hostKeys);
    if (ok && !agent.isEmpty())
        ok = ssh_options_set(m_session, SSH_OPTIONS_IDENTITY_AGENT, agent.constData()) == SSH_OK;
    if (!ok)
        fail(QStringLiteral("连接跳板 %1 的设置无效"));
    try {
        m_tcp = openTcpConnection(options.host, options.port, connectTimeout, options.preferBbr);
    } catch (...) {
        release();
        throw;
    }
    m_congestionControl = tcpCongestionControl(m_tcp);
    if (ssh_options_set(m_session, SSH_OPTIONS_FD, &m_tcp) != SSH_OK)
        fail(QStringLiteral("连接跳板 %1 的设置无效"));
    if (ssh_connect(m_session) != SSH_OK)
        fail(QStringLiteral("无法连接到跳板 %1"));
    // The key is checked before logIn(), so that no password goes to a host whose key was refused.
    try {
        m_notice = verifyHostKey(m_session, options.host, options.port, options.hostKeys);
        logIn(m_session, options.login);
    } catch (...) {
        release();
        throw;
    }

    m_channel = ssh_channel_new(m_session);
    const QByteArray target = targetHost.toUtf8();
    if (!m_channel ||
        ssh_channel_open_forward(m_channel, target.constData(), targetPort, "127.0.0.1", 0) != SSH_OK)
        fail(QStringLiteral("跳板 %1 无法转发到 ") +
             targetHost % QLatin1Char(':') % QString::number(targetPort));

    m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_stopFd < 0)
        fail(QStringLiteral("无法为跳板 %1 创建事件描述符"));
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        fail(QStringLiteral("无法为跳板 %1 创建本地连接"));
    // Only the bridge's end becomes non-blocking, so that a full socket gives pump() EAGAIN
    // instead of stalling it.
    m_inner = pair[0];
    m_outer = pair[1];
    ::fcntl(m_inner, F_SETFL, ::fcntl(m_inner, F_GETFL) | O_NONBLOCK);
    m_thread = std::thread([this] { pump(); });
}

JumpHost::~JumpHost()
{
    // The thread must end before release() frees what it uses. The eventfd stays readable once
    // written, so a stop sent while pump() is busy is still seen at its next poll.
    if (m_thread.joinable()) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_stopFd, &one, sizeof one);
        m_thread.join();
    }
    release();
}

// Copies between the channel and the local socket until either side ends
// or the bridge is stopped. Bytes the local side cannot take yet wait in
// pending, and the channel is not read meanwhile.
void JumpHost::pump()
{
    QByteArray pending;
    char buffer[chunk];
    bool running = true;
    while (running) {
        while (pending.isEmpty()) {
            const int n = ssh_channel_read_nonblocking(m_channel, buffer, sizeof buffer, 0);
            if (n > 0)
                pending.append(buffer, n);
            else if (n < 0 || ssh_channel_is_eof(m_channel) || ssh_channel_is_closed(m_channel))
                running = false;
            if (n <= 0)
                break;
        }
        while (!pending.isEmpty()) {
            // MSG_NOSIGNAL turns a closed m_outer into EPIPE instead of a SIGPIPE. After a partial
            // send only the rest waits: of 32768 bytes with 20000 taken, 12768 stay pending.
            const ssize_t n = ::send(m_inner, pending.constData(), size_t(pending.size()), MSG_NOSIGNAL);
            if (n > 0)
                pending.remove(0, qsizetype(n));
            else if (n < 0 && errno == EAGAIN)
                break;
            else if (!(n < 0 && errno == EINTR))
                return;
        }
        if (!running && pending.isEmpty())
            break;

        // With bytes pending, the wait is for room on the local socket and the jump connection is
        // not watched for input; with none, it is for input from either.
        pollfd fds[3] = {{m_stopFd, POLLIN, 0},
                         {m_inner, short(pending.isEmpty() ? POLLIN : POLLOUT), 0},
                         {ssh_get_fd(m_session), short(pending.isEmpty() ? POLLIN : 0), 0}};
        if (::poll(fds, 3, pollMs) < 0 && errno != EINTR)
            break;
        if (fds[0].revents)
            break;
        // POLLHUP and POLLERR lead to recv() too, which then reports the end of the local side.
        if (pending.isEmpty() && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::recv(m_inner, buffer, sizeof buffer, 0);
            if (n > 0) {
                // A short count ends the bridge: the rest is not kept, and going on would leave a
                // gap in the target's stream.
                if (ssh_channel_write(m_channel, buffer, uint32_t(n)) != int(n))
                    break;
            } else if (n == 0 || errno != EAGAIN) {
                ssh_channel_send_eof(m_channel);
                break;
            }
        }
    }
    // The target's session sees its connection end.
    ::shutdown(m_inner, SHUT_RDWR);
}

void JumpHost::release()
{
    // The channel goes before its session, because ssh_free() also frees the channels a session
    // still has.
    if (m_channel) {
        if (m_session && ssh_is_connected(m_session) && !ssh_channel_is_closed(m_channel))
            ssh_channel_close(m_channel);
        ssh_channel_free(m_channel);
        m_channel = nullptr;
    }
    // Worked out while the session still exists. Once the session no longer reports m_tcp, the
    // number is not closed below, as it may already belong to another descriptor.
    const bool tcpOpen = m_tcp >= 0 && (!m_session || ssh_get_fd(m_session) == m_tcp);
    if (m_session) {
        ssh_disconnect(m_session);
        ssh_free(m_session);
        m_session = nullptr;
    }
    if (tcpOpen)
        ::close(m_tcp);
    m_tcp = -1;
    // m_outer is left out, since closing it is up to the caller of socket().
    for (int* fd : {&m_inner, &m_stopFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

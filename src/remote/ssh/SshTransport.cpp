#include "remote/ssh/SshTransport.h"

#include "model/APIFailure.h"
#include "remote/sftp/SftpErrors.h"
#include "remote/ssh/Authenticator.h"
#include "remote/ssh/JumpHost.h"
#include "remote/ssh/TcpConnect.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr long connectTimeoutSeconds = 30;
constexpr std::chrono::seconds connectTimeout{connectTimeoutSeconds};
constexpr int handshakeTimeoutMs = 30000;
// The receive window each channel grants the server. libssh 0.10 grants
// 1,280,000 bytes and tops it up only below half of that, which holds a
// channel to about 1 MB per round trip (3 MiB/s at 200 ms). The bytes in
// flight are bounded by the requests sent (TransferScheduler's budget), not
// by this window.
constexpr qint64 receiveWindow = qint64{16} * 1024 * 1024;

// libssh's default sets, widened by older algorithms so that older servers
// can be reached. AES-GCM leads the ciphers: it is the fastest here.
constexpr char ciphers[] = "aes128-gcm@openssh.com,chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,"
                           "aes256-ctr,aes192-ctr,aes128-ctr";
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
    login.timeoutSeconds = int(connectTimeoutSeconds);
    login.user = options.username;
    login.password = options.password;
    login.identityFiles = config.identityFiles;
    login.identitiesOnly = config.identitiesOnly;
    login.agentSocket = qEnvironmentVariable("SSH_AUTH_SOCK");
    login.questions = options.questions;
    login.notes = options.notes;
    return login;
}

} // namespace

SshTransport::SshTransport() = default;

SshTransport::~SshTransport()
{
    close();
}

QString SshTransport::lastError() const
{
    return m_session ? QString::fromUtf8(ssh_get_error(m_session)) : QString();
}

void SshTransport::fail(const QString& what) const
{
    throw APIFailure(withDetail(what, lastError()));
}

void SshTransport::open(const ConnectOptions& options)
{
    // The OpenSSH configuration may give an alias its real address and port;
    // a port the site states other than 22 wins, as the command line does.
    const HostSettings config = readHostSettings(options.host, options.username, options.configFiles);
    const QString realHost = config.hostName.isEmpty() ? options.host : config.hostName;
    HostKeyPolicy hostKeys = options.hostKeys;
    hostKeys.notes = options.notes;
    if (!config.hostKeyAlias.isEmpty())
        hostKeys.hostKeyAlias = config.hostKeyAlias;
    const int port = options.port == 22 && config.port ? *config.port : int(options.port);
    m_endpoint = realHost % QLatin1Char(':') % QString::number(port);
    m_session = ssh_new();
    if (!m_session)
        throw APIFailure(QStringLiteral("无法创建 SSH 会话"));

    const QByteArray host = realHost.toUtf8();
    const QByteArray user = options.username.toUtf8();
    const long timeout = connectTimeoutSeconds;
    const bool processConfig = false;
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
    throwIfInterrupted();
    if (ssh_options_set(m_session, SSH_OPTIONS_FD, &m_socket) != SSH_OK)
        fail(QStringLiteral("连接 %1 的设置无效").arg(m_endpoint));
    if (ssh_connect(m_session) != SSH_OK)
        fail(QStringLiteral("无法连接到 %1").arg(m_endpoint));

    m_notices << verifyHostKey(m_session, realHost, port, hostKeys);
    m_notices.removeAll(QString());

    // A connect given up during the key exchange sends no credential.
    throwIfInterrupted();
    const LoginSettings login = loginSettings(options, config, m_endpoint);
    const QByteArray agent = login.agentSocket.toUtf8();
    if (!agent.isEmpty() &&
        ssh_options_set(m_session, SSH_OPTIONS_IDENTITY_AGENT, agent.constData()) != SSH_OK)
        fail(QStringLiteral("连接 %1 的设置无效").arg(m_endpoint));
    logIn(m_session, login);
}

SshTransport::ChannelSet SshTransport::openChannels()
{
    // Each channel goes from Opening to Subsystem to Open, or is Refused.
    // Without blocking, libssh's calls send a request once and answer
    // SSH_AGAIN until its reply has come, so all channels wait together.
    enum class Step { Opening, Subsystem, Open, Refused };
    std::array<Step, channelCount> steps{};
    for (size_t i = 0; i < m_slots.size(); ++i) {
        m_slots[i].channel = ssh_channel_new(m_session);
        m_slots[i].closed = false;
        steps[i] = m_slots[i].channel ? Step::Opening : Step::Refused;
    }
    ssh_set_blocking(m_session, 0);
    const auto deadline = std::chrono::steady_clock::now() + connectTimeout;
    bool waiting = true;
    while (waiting) {
        waiting = false;
        for (size_t i = 0; i < m_slots.size(); ++i) {
            ssh_channel_struct* channel = m_slots[i].channel;
            if (steps[i] == Step::Opening) {
                const int opened = ssh_channel_open_session(channel);
                if (opened == SSH_OK && ssh_channel_is_open(channel))
                    steps[i] = Step::Subsystem;
                else if (opened != SSH_AGAIN)
                    steps[i] = Step::Refused;
            }
            if (steps[i] == Step::Subsystem) {
                const int requested = ssh_channel_request_subsystem(channel, "sftp");
                if (requested == SSH_OK)
                    steps[i] = Step::Open;
                else if (requested != SSH_AGAIN)
                    steps[i] = Step::Refused;
            }
            waiting = waiting || steps[i] == Step::Opening || steps[i] == Step::Subsystem;
        }
        if (steps[0] == Step::Refused)
            break;
        if (waiting && (std::chrono::steady_clock::now() > deadline || !awaitSocket(100)))
            fail(QStringLiteral("无法在 %1 上打开 SSH 通道").arg(m_endpoint));
    }
    ssh_set_blocking(m_session, 1);
    if (steps[0] == Step::Refused) {
        if (!m_slots[0].channel || !ssh_channel_is_open(m_slots[0].channel))
            fail(QStringLiteral("无法在 %1 上打开 SSH 通道").arg(m_endpoint));
        fail(QStringLiteral("%1 没有提供 SFTP 服务").arg(m_endpoint));
    }
    ChannelSet opened{};
    for (size_t i = 0; i < m_slots.size(); ++i) {
        opened[i] = steps[i] == Step::Open;
        if (!opened[i])
            closeChannel(m_session, m_slots[i]);
    }
    return opened;
}

bool SshTransport::awaitSocket(int timeoutMs) const
{
    if (!isSessionOpen())
        return false;
    pollfd watched{ssh_get_fd(m_session), POLLIN, 0};
    if (outputPending())
        watched.events |= POLLOUT;
    return ::poll(&watched, 1, timeoutMs) >= 0 || errno == EINTR;
}

void SshTransport::interrupt()
{
    std::lock_guard lock(m_socketMutex);
    m_interrupted = true;
    if (m_socket >= 0)
        ::shutdown(m_socket, SHUT_RDWR);
}

void SshTransport::throwIfInterrupted()
{
    std::lock_guard lock(m_socketMutex);
    if (m_interrupted)
        throw APIFailure(QStringLiteral("已放弃连接 %1").arg(m_endpoint));
}

int SshTransport::connectSocket(const ConnectOptions& options, const HostSettings& config,
                                const QString& host, int port)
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
    const HostSettings jumpConfig = readHostSettings(jump->host, options.username, options.configFiles);
    JumpOptions via;
    via.host = jumpConfig.hostName.isEmpty() ? jump->host : jumpConfig.hostName;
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
    m_jump = std::make_unique<JumpHost>(via, host, port);
    m_notices << m_jump->notice();
    m_congestionControl = m_jump->congestionControl();
    return m_jump->socket();
}

void SshTransport::writeBlocking(QByteArrayView bytes, Channel channel)
{
    if (ssh_channel_write(slot(channel).channel, bytes.data(), uint32_t(bytes.size())) != int(bytes.size()))
        fail(QStringLiteral("向 %1 发送 SFTP 请求失败").arg(m_endpoint));
}

QByteArray SshTransport::readBlocking(qsizetype count, Channel channel)
{
    QByteArray bytes(count, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < count) {
        const int n = ssh_channel_read_timeout(slot(channel).channel, bytes.data() + done,
                                               uint32_t(count - done), 0, handshakeTimeoutMs);
        if (n < 0)
            fail(QStringLiteral("读取 %1 的 SFTP 回复失败").arg(m_endpoint));
        if (n == 0)
            throw APIFailure(QStringLiteral("%1 没有回应 SFTP 握手").arg(m_endpoint));
        done += n;
    }
    return bytes;
}

void SshTransport::startEvents(int wakeFd, std::function<void()> onWake)
{
    for (ChannelSlot& each : m_slots) {
        if (each.channel)
            watch(each);
    }
    m_onWake = std::move(onWake);
    m_wakeFd = wakeFd;
    ssh_set_blocking(m_session, 0);

    m_event = ssh_event_new();
    if (!m_event || ssh_event_add_session(m_event, m_session) != SSH_OK ||
        ssh_event_add_fd(m_event, wakeFd, POLLIN, &SshTransport::onWakeFd, this) != SSH_OK)
        fail(QStringLiteral("无法等待 %1 的网络事件").arg(m_endpoint));
}

void SshTransport::watch(ChannelSlot& slot)
{
    slot.callbacks = std::make_unique<ssh_channel_callbacks_struct>();
    *slot.callbacks = {};
    slot.callbacks->size = sizeof(ssh_channel_callbacks_struct);
    slot.callbacks->userdata = &slot;
    slot.callbacks->channel_data_function = &SshTransport::onData;
    slot.callbacks->channel_close_function = &SshTransport::onChannelClosed;
    ssh_set_channel_callbacks(slot.channel, slot.callbacks.get());
}

int SshTransport::onData(ssh_session_struct*, ssh_channel_struct*, void* data, uint32_t len, int isStderr,
                         void* self)
{
    if (isStderr) {
        static_cast<ChannelSlot*>(self)->windowLeft -= len;
        return int(len);
    }
    auto* slot = static_cast<ChannelSlot*>(self);
    slot->windowLeft -= len;
    return int(slot->receiver(QByteArrayView(static_cast<const char*>(data), qsizetype(len))));
}

void SshTransport::onChannelClosed(ssh_session_struct*, ssh_channel_struct*, void* self)
{
    static_cast<ChannelSlot*>(self)->closed = true;
}

void SshTransport::dropChannel(Channel channel)
{
    closeChannel(m_session, slot(channel));
}

void SshTransport::closeChannel(ssh_session_struct* session, ChannelSlot& slot)
{
    if (!slot.channel)
        return;
    // libssh keeps a channel it was told to free until the server closes
    // it too: our callbacks must not be reached after this.
    if (slot.callbacks)
        ssh_remove_channel_callbacks(slot.channel, slot.callbacks.get());
    if (session && ssh_is_connected(session) && !ssh_channel_is_closed(slot.channel))
        ssh_channel_close(slot.channel);
    ssh_channel_free(slot.channel);
    slot.channel = nullptr;
    slot.callbacks.reset();
    slot.closed = true;
}

int SshTransport::onWakeFd(int, int, void* self)
{
    static_cast<SshTransport*>(self)->m_onWake();
    return 0;
}

bool SshTransport::poll(int timeoutMs)
{
    const int polled = ssh_event_dopoll(m_event, timeoutMs);
    // What arrived may have ended a key exchange that held writes back.
    for (ChannelSlot& each : m_slots)
        each.writeHeld = false;
    if (polled == SSH_ERROR && !isOpen())
        return false;
    keepWindowsOpen();
    return isOpen();
}

void SshTransport::keepWindowsOpen()
{
    // libssh 0.10 widens a channel's window only when a read asks for more
    // than the window holds. The read here asks for the stderr stream, which
    // onData always consumes, so it takes no byte of the SFTP stream (and the
    // scratch buffer it is given stays untouched); it only processes what
    // has arrived, as poll() does.
    for (ChannelSlot& each : m_slots) {
        if (!each.channel || !each.callbacks || each.closed || each.windowLeft >= receiveWindow / 2 ||
            !ssh_channel_is_open(each.channel))
            continue;
        if (!m_windowScratch)
            m_windowScratch = std::make_unique_for_overwrite<char[]>(size_t(receiveWindow));
        ssh_channel_read_timeout(each.channel, m_windowScratch.get(), uint32_t(receiveWindow), 1, 0);
        each.windowLeft = receiveWindow;
    }
}

quint32 SshTransport::window(Channel channel) const
{
    const ChannelSlot& target = slot(channel);
    return target.writeHeld || !target.channel ? 0 : ssh_channel_window_size(target.channel);
}

bool SshTransport::outputPending() const
{
    return (ssh_get_poll_flags(m_session) & SSH_WRITE_PENDING) != 0;
}

qsizetype SshTransport::write(QByteArrayView bytes, Channel channel)
{
    // Without blocking, libssh takes nothing while a key exchange runs and
    // says so by a short count, not by an error.
    ChannelSlot& target = slot(channel);
    if (!target.channel)
        return -1;
    const int written = ssh_channel_write(target.channel, bytes.data(), uint32_t(bytes.size()));
    if (written < 0)
        return -1;
    target.writeHeld = written < bytes.size();
    return written;
}

bool SshTransport::isOpen() const
{
    return isOpen(Channel::Main);
}

bool SshTransport::isOpen(Channel channel) const
{
    const ChannelSlot& target = slot(channel);
    if (!target.channel || target.closed || !isSessionOpen())
        return false;
    return !ssh_channel_is_closed(target.channel) && !ssh_channel_is_eof(target.channel);
}

bool SshTransport::isSessionOpen() const
{
    return m_session && (ssh_get_status(m_session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) == 0 &&
           ssh_is_connected(m_session);
}

void SshTransport::close()
{
    if (m_event) {
        if (m_wakeFd >= 0)
            ssh_event_remove_fd(m_event, m_wakeFd);
        if (m_session)
            ssh_event_remove_session(m_event, m_session);
        ssh_event_free(m_event);
        m_event = nullptr;
    }
    for (ChannelSlot& each : m_slots)
        closeChannel(m_session, each);
    // libssh closes the socket itself only after some errors; then it no
    // longer reports it as its descriptor.
    const bool socketOpen = m_socket >= 0 && (!m_session || ssh_get_fd(m_session) == m_socket);
    if (m_session) {
        ssh_disconnect(m_session);
        ssh_free(m_session);
        m_session = nullptr;
    }
    std::lock_guard lock(m_socketMutex);
    if (socketOpen)
        ::close(m_socket);
    m_socket = -1;
    m_jump.reset();
}

#include "remote/ssh/SshTransport.h"

#include "model/APIFailure.h"

#include <libssh/libssh.h>

#include <cerrno>
#include <chrono>
#include <poll.h>

SshTransport::SshTransport() = default;

SshTransport::~SshTransport()
{
    close();
}

SshTransport::ChannelSet SshTransport::openChannels()
{
    // Each channel goes from Opening to Subsystem to Open, or is Refused.
    // Without blocking, libssh's calls send a request once and answer
    // SSH_AGAIN until its reply has come, so all channels wait together.
    enum class Step { Opening, Subsystem, Open, Refused };
    ssh_session_struct* session = m_link.session();
    std::array<Step, channelCount> steps{};
    for (size_t i = 0; i < m_channels.size(); ++i)
        steps[i] = m_channels[i].create(session) ? Step::Opening : Step::Refused;
    ssh_set_blocking(session, 0);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(SshLink::connectTimeoutSeconds);
    bool waiting = true;
    while (waiting) {
        waiting = false;
        for (size_t i = 0; i < m_channels.size(); ++i) {
            ssh_channel_struct* channel = m_channels[i].handle();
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
            m_link.fail(QStringLiteral("无法在 %1 上打开 SSH 通道").arg(m_link.endpoint()));
    }
    ssh_set_blocking(session, 1);
    if (steps[0] == Step::Refused) {
        if (!m_channels[0].handle() || !ssh_channel_is_open(m_channels[0].handle()))
            m_link.fail(QStringLiteral("无法在 %1 上打开 SSH 通道").arg(m_link.endpoint()));
        m_link.fail(QStringLiteral("%1 没有提供 SFTP 服务").arg(m_link.endpoint()));
    }
    ChannelSet opened{};
    for (size_t i = 0; i < m_channels.size(); ++i) {
        opened[i] = steps[i] == Step::Open;
        if (!opened[i])
            m_channels[i].close(session);
    }
    return opened;
}

bool SshTransport::awaitSocket(int timeoutMs) const
{
    if (!isSessionOpen())
        return false;
    pollfd watched{ssh_get_fd(m_link.session()), POLLIN, 0};
    if (outputPending())
        watched.events |= POLLOUT;
    return ::poll(&watched, 1, timeoutMs) >= 0 || errno == EINTR;
}

void SshTransport::dropChannel(Channel channel)
{
    slot(channel).close(m_link.session());
}

void SshTransport::writeBlocking(QByteArrayView bytes, Channel channel)
{
    if (ssh_channel_write(slot(channel).handle(), bytes.data(), uint32_t(bytes.size())) != int(bytes.size()))
        m_link.fail(QStringLiteral("向 %1 发送 SFTP 请求失败").arg(m_link.endpoint()));
}

QByteArray SshTransport::readBlocking(qsizetype count, Channel channel)
{
    // How long the server may take to answer a handshake's request.
    constexpr int handshakeTimeoutMs = 30000;
    QByteArray bytes(count, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < count) {
        const int n = ssh_channel_read_timeout(slot(channel).handle(), bytes.data() + done,
                                               uint32_t(count - done), 0, handshakeTimeoutMs);
        if (n < 0)
            m_link.fail(QStringLiteral("读取 %1 的 SFTP 回复失败").arg(m_link.endpoint()));
        if (n == 0)
            throw APIFailure(QStringLiteral("%1 没有回应 SFTP 握手").arg(m_link.endpoint()));
        done += n;
    }
    return bytes;
}

void SshTransport::startEvents(int wakeFd, std::function<void()> onWake)
{
    for (SshChannel& each : m_channels) {
        if (each.handle())
            each.watch();
    }
    m_onWake = std::move(onWake);
    m_wakeFd = wakeFd;
    ssh_session_struct* session = m_link.session();
    ssh_set_blocking(session, 0);

    m_event = ssh_event_new();
    if (!m_event || ssh_event_add_session(m_event, session) != SSH_OK ||
        ssh_event_add_fd(m_event, wakeFd, POLLIN, &SshTransport::onWakeFd, this) != SSH_OK)
        m_link.fail(QStringLiteral("无法等待 %1 的网络事件").arg(m_link.endpoint()));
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
    for (SshChannel& each : m_channels)
        each.releaseWrites();
    if (polled == SSH_ERROR && !isOpen())
        return false;
    keepWindowsOpen();
    return isOpen();
}

void SshTransport::keepWindowsOpen()
{
    for (SshChannel& each : m_channels) {
        if (!each.windowLow())
            continue;
        if (!m_windowScratch)
            m_windowScratch = std::make_unique_for_overwrite<char[]>(size_t(SshChannel::receiveWindow));
        each.widenWindow(m_windowScratch.get());
    }
}

bool SshTransport::outputPending() const
{
    return (ssh_get_poll_flags(m_link.session()) & SSH_WRITE_PENDING) != 0;
}

void SshTransport::close()
{
    ssh_session_struct* session = m_link.session();
    if (m_event) {
        if (m_wakeFd >= 0)
            ssh_event_remove_fd(m_event, m_wakeFd);
        if (session)
            ssh_event_remove_session(m_event, session);
        ssh_event_free(m_event);
        m_event = nullptr;
    }
    for (SshChannel& each : m_channels)
        each.close(session);
    m_link.close();
}

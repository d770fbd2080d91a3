/*
 * Runs several SFTP channels over one SSH session, in two phases. First everything blocks: the
 * link is opened, the channels are requested together, and the SFTP handshake is exchanged with
 * plain reads and writes. startEvents() then switches the session to non-blocking, and from there
 * poll() drives it: libssh's event loop watches the socket and a wake-up descriptor, and calls
 * back into the channels and onWake. After each round poll() lets held writes go and tops up
 * receive windows. close() undoes this in reverse order.
 */
#include "remote/ssh/SshTransport.h"

#include "model/APIFailure.h"
#include "remote/ssh/ChannelLimitReached.h"
#include "remote/ssh/ChannelLimits.h"

#include <libssh/libssh.h>

#include <algorithm>
#include <chrono>
#include <poll.h>

SshTransport::SshTransport() = default;

SshTransport::~SshTransport()
{
    close();
}

SshTransport::ChannelSet SshTransport::openChannels()
{
    ssh_session_struct* session = m_link.session();
    const int wanted = allowedChannels(m_link.server(), channelCount);
    // Starts all false, so a channel past the allowed number, or one libssh could not create, is
    // never asked for.
    ChannelSet asked{};
    for (int i = 0; i < wanted; ++i)
        asked[size_t(i)] = m_channels[size_t(i)].create(session);
    // First every channel is asked for, and only once the server has
    // answered them all the subsystem on each one granted: both in one
    // flight. Nothing is sent while the channels are answered, so that
    // where the server hangs up at one too many its every answer is still
    // read (libssh reads nothing more once a write has failed).
    ssh_set_blocking(session, 0);
    // One deadline for both rounds together, not one for each.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(SshLink::connectTimeoutSeconds);
    // SSH_OK for a channel the server confirmed, even once it has hung up.
    const ChannelSet granted = awaitReplies(
        asked, deadline, [](ssh_channel_struct* channel) { return ssh_channel_open_session(channel); });
    const ChannelSet opened = m_link.isOpen()
                                  ? awaitReplies(granted, deadline,
                                                 [](ssh_channel_struct* channel) {
                                                     return ssh_channel_request_subsystem(channel, "sftp");
                                                 })
                                  : ChannelSet{};
    // writeBlocking() and readBlocking(), used next for the handshake, rely on blocking mode.
    ssh_set_blocking(session, 1);
    if (!m_link.isOpen()) {
        const int count = int(std::ranges::count(granted, true));
        // Asked for 5 and granted 3 before the hang-up, the limit learned is 3. With none or all
        // granted, the hang-up says nothing about a limit and is reported as an ordinary failure.
        if (count > 0 && count < wanted) {
            learnChannelLimit(m_link.server(), count);
            throw ChannelLimitReached(withDetail(openFailure(), lastError()), count);
        }
        m_link.fail(openFailure());
    }
    // Only the main channel is indispensable; the others may be refused without an error.
    if (!granted[0])
        m_link.fail(openFailure());
    if (!opened[0])
        m_link.fail(QStringLiteral("%1 没有提供 SFTP 服务").arg(m_link.endpoint()));
    for (size_t i = 0; i < m_channels.size(); ++i) {
        // Also covers a channel that was granted but whose "sftp" subsystem was refused.
        if (!opened[i])
            m_channels[i].close(session);
    }
    return opened;
}

SshTransport::ChannelSet SshTransport::awaitReplies(const ChannelSet& on,
                                                    std::chrono::steady_clock::time_point deadline,
                                                    int (*request)(ssh_channel_struct*))
{
    ChannelSet waiting = on;
    ChannelSet accepted{};
    while (true) {
        // A pass after the connection has ended still takes the answers
        // that came in its last read.
        const bool ended = !isSessionOpen();
        for (size_t i = 0; i < m_channels.size(); ++i) {
            if (!waiting[i])
                continue;
            const int answer = request(m_channels[i].handle());
            // Any answer but SSH_AGAIN is final, so a refused channel is not asked again and stays
            // false in accepted.
            waiting[i] = answer == SSH_AGAIN;
            accepted[i] = answer == SSH_OK;
        }
        if (ended || std::ranges::find(waiting, true) == waiting.end())
            break;
        if (std::chrono::steady_clock::now() > deadline)
            m_link.fail(openFailure());
        // The short limit gets the deadline checked about every 100 ms even when the server is
        // silent. This only waits; the arrived bytes are read by the next pass of requests.
        awaitSocket(100);
    }
    return accepted;
}

QString SshTransport::openFailure() const
{
    return QStringLiteral("无法在 %1 上打开 SSH 通道").arg(m_link.endpoint());
}

void SshTransport::awaitSocket(int timeoutMs) const
{
    if (!isSessionOpen())
        return;
    pollfd watched{ssh_get_fd(m_link.session()), POLLIN, 0};
    // Asked for only when output is held back: an idle socket is nearly always writable, and
    // poll() would return at once each time.
    if (outputPending())
        watched.events |= POLLOUT;
    ::poll(&watched, 1, timeoutMs);
}

void SshTransport::dropChannel(Channel channel)
{
    slot(channel).close(m_link.session());
}

void SshTransport::writeBlocking(QByteArrayView bytes, Channel channel)
{
    // In blocking mode the whole buffer is expected to go out, so a short count is treated as a
    // failure too.
    if (ssh_channel_write(slot(channel).handle(), bytes.data(), uint32_t(bytes.size())) != int(bytes.size()))
        m_link.fail(QStringLiteral("向 %1 发送 SFTP 请求失败").arg(m_link.endpoint()));
}

QByteArray SshTransport::readBlocking(qsizetype count, Channel channel)
{
    // How long the server may take to answer a handshake's request.
    constexpr int handshakeTimeoutMs = 30000;
    QByteArray bytes(count, Qt::Uninitialized);
    qsizetype done = 0;
    // A read may return less than asked: for count 9, a first read of 4 bytes is followed by one
    // for 5 at offset 4. The time-out starts anew with each read.
    while (done < count) {
        const int n = ssh_channel_read_timeout(slot(channel).handle(), bytes.data() + done,
                                               uint32_t(count - done), 0, handshakeTimeoutMs);
        if (n < 0)
            m_link.fail(QStringLiteral("读取 %1 的 SFTP 回复失败").arg(m_link.endpoint()));
        // A zero leaves done unchanged, so without the throw the loop might never end.
        if (n == 0)
            throw APIFailure(QStringLiteral("%1 没有回应 SFTP 握手").arg(m_link.endpoint()));
        done += n;
    }
    return bytes;
}

void SshTransport::startEvents(int wakeFd, std::function<void()> onWake)
{
    // From here on arriving bytes go to each channel's Receiver, so the handshake's readBlocking()
    // calls must be finished.
    for (SshChannel& each : m_channels) {
        if (each.handle())
            each.watch();
    }
    m_onWake = std::move(onWake);
    m_wakeFd = wakeFd;
    ssh_session_struct* session = m_link.session();
    ssh_set_blocking(session, 0);

    // If a step below fails, the event stays in m_event for close() to free. It keeps a plain
    // pointer to this object, which therefore has to outlive it.
    m_event = ssh_event_new();
    if (!m_event || ssh_event_add_session(m_event, session) != SSH_OK ||
        ssh_event_add_fd(m_event, wakeFd, POLLIN, &SshTransport::onWakeFd, this) != SSH_OK)
        m_link.fail(QStringLiteral("无法等待 %1 的网络事件").arg(m_link.endpoint()));
}

int SshTransport::onWakeFd(int, int, void* self)
{
    // Nothing here reads the wake-up descriptor; onWake has to drain it, or the next poll()
    // returns at once.
    static_cast<SshTransport*>(self)->m_onWake();
    return 0;
}

bool SshTransport::poll(int timeoutMs)
{
    // The Receivers and onWake run inside this call, on this thread.
    const int polled = ssh_event_dopoll(m_event, timeoutMs);
    // What arrived may have ended a key exchange that held writes back.
    for (SshChannel& each : m_channels)
        each.releaseWrites();
    // An error by itself does not end the loop; only one that comes with a closed connection or
    // main channel does.
    if (polled == SSH_ERROR && !isOpen())
        return false;
    // Done after the event call has returned, because widening a window processes arrived data
    // itself.
    keepWindowsOpen();
    // Asked afresh, since widening may have just processed the server's close. Only the main
    // channel counts: losing another one does not end the connection.
    return isOpen();
}

void SshTransport::keepWindowsOpen()
{
    for (SshChannel& each : m_channels) {
        if (!each.windowLow())
            continue;
        // Allocated on first need and shared by all channels, since nothing is stored in it. Left
        // uninitialized, so 16 MiB are not zeroed for nothing.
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
    // The event goes first, so that it no longer refers to the session when that is freed. The
    // wake-up descriptor is only taken off it, not closed: it remains the caller's.
    if (m_event) {
        if (m_wakeFd >= 0)
            ssh_event_remove_fd(m_event, m_wakeFd);
        if (session)
            ssh_event_remove_session(m_event, session);
        ssh_event_free(m_event);
        m_event = nullptr;
    }
    // Before the link, because the channels belong to the session that m_link.close() frees.
    for (SshChannel& each : m_channels)
        each.close(session);
    m_link.close();
}

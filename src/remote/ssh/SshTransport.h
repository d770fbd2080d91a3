#pragma once

#include "remote/ssh/ConnectOptions.h"
#include "remote/ssh/SshChannel.h"
#include "remote/ssh/SshLink.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <chrono>
#include <functional>
#include <memory>

struct ssh_channel_struct;
struct ssh_event_struct;

// The transport: the SSH link under one connection (SshLink), with its
// "sftp" subsystem channels on top of libssh (SshChannel): the first, and
// where the server grants them, a second one (the lane) for commands, so
// that they never wait behind the first channel's bulk data, and more for
// copies, each with a window of its own: servers run one SFTP server per
// channel. Opening blocks (with a 30 s time-out) on the thread that calls
// it; after startEvents() the connection is driven without blocking by
// poll() on the connection's thread, which must be the only thread that
// touches it. Channel calls name the channel.
class SshTransport final {
public:
    using Receiver = SshChannel::Receiver;
    // Channels past the lane are Channel(2) and on, up to channelCount.
    enum class Channel : int { Main = 0, Lane = 1 };
    // The first, the lane and three more for copies: OpenSSH allows ten
    // sessions per connection.
    static constexpr int channelCount = 5;
    using ChannelSet = std::array<bool, channelCount>;

    SshTransport();
    ~SshTransport();
    SshTransport(const SshTransport&) = delete;
    SshTransport& operator=(const SshTransport&) = delete;

    // TCP connection (directly or through the configured jump host), key
    // exchange, host-key check and login. Throws APIFailure.
    void open(const ConnectOptions& options) { m_link.open(options); }
    // Any thread: gives up an open() under way. Its blocking calls fail at
    // once (the socket is shut down) and no login is attempted after this.
    void interrupt() { m_link.interrupt(); }

    // Opens the channels with their "sftp" subsystem, blocking, after open()
    // and before startEvents(): channelCount, or as many as the server was
    // found to allow (see ChannelLimits.h). All are asked for in one flight
    // and their subsystems in a second, so that the round trips are two
    // however many there are. Throws where the first is refused; a channel
    // after it that the server refuses is not open (false in the set), and
    // the connection stays usable. Channels are opened here, and not later:
    // some servers (ProFTPD) confirm a channel in the middle of a key
    // exchange they started, which libssh takes for a protocol error.
    //
    // Some servers refuse one channel more by ending the whole connection:
    // ProFTPD past SFTPMaxChannels sends the refusal, then disconnects.
    // Asking more slowly would not spare that: asking for the channels one
    // at a time, each once the last was granted, would cost every server a
    // round trip per channel and still lose the connection at the one too
    // many. So where the connection ends while the channels are opened,
    // after the server granted some but fewer than were asked for, the
    // number granted is learned for the server and this throws
    // ChannelLimitReached: the connect is made again (see Connection), and
    // that one and every later one ask for no more. Servers that grant all,
    // or refuse the rest and go on (OpenSSH past MaxSessions), pay nothing.
    ChannelSet openChannels();
    // Gives a channel up (closing it if open); it is not opened again.
    void dropChannel(Channel channel);

    // Blocking exchange before startEvents(), for the SFTP handshake.
    void writeBlocking(QByteArrayView bytes, Channel channel);
    QByteArray readBlocking(qsizetype count, Channel channel);

    // Where a channel's bytes go once events start; set for each open one.
    void receive(Channel channel, Receiver receiver) { slot(channel).receive(std::move(receiver)); }
    // Switches to event-driven operation. wakeFd is polled together with
    // the socket; onWake runs when it becomes readable.
    void startEvents(int wakeFd, std::function<void()> onWake);

    // Waits up to timeoutMs (-1: no limit) for network or wake-up activity
    // and processes it. Returns false once the connection is gone.
    bool poll(int timeoutMs);

    // Bytes the server is ready to take on the channel right now: 0 after a
    // write was held back (by a key exchange) until the next poll().
    quint32 window(Channel channel) const { return slot(channel).window(); }
    // True while earlier output still waits for the socket.
    bool outputPending() const;
    // Sends at most window() bytes; returns how many were taken (fewer,
    // even none, while a key exchange runs: try again after poll()), or -1
    // if the connection failed.
    qsizetype write(QByteArrayView bytes, Channel channel) { return slot(channel).write(bytes); }

    // The connection and its main channel are open.
    bool isOpen() const { return isOpen(Channel::Main); }
    // The connection and the given channel are open.
    bool isOpen(Channel channel) const { return m_link.isOpen() && slot(channel).isOpen(); }
    // The connection is open, whatever its channels.
    bool isSessionOpen() const { return m_link.isOpen(); }
    // libssh's description of the last failure.
    QString lastError() const { return m_link.lastError(); }
    // What the user is to be told about the connection open() made (a host
    // key trusted but not recorded); empty when there is nothing.
    QString notice() const { return m_link.notice(); }
    const QString& congestionControl() const { return m_link.congestionControl(); } // see SshLink
    // Closes channels and connection, waiting briefly; failures are ignored.
    void close();

private:
    SshChannel& slot(Channel channel) { return m_channels[size_t(channel)]; }
    const SshChannel& slot(Channel channel) const { return m_channels[size_t(channel)]; }
    // Makes request (which sends once, then answers SSH_AGAIN until the
    // reply has come) on each channel of on until every one has its answer
    // or the connection has ended; the channels whose answer was SSH_OK.
    // Throws once deadline has passed.
    ChannelSet awaitReplies(const ChannelSet& on, std::chrono::steady_clock::time_point deadline,
                            int (*request)(ssh_channel_struct*));
    // Waits until the socket has something to read, or can take the output
    // libssh holds, at most timeoutMs; at once where the connection has ended.
    void awaitSocket(int timeoutMs) const;
    // Channels could not be opened: the message, without libssh's detail.
    QString openFailure() const;
    // Tops each channel's receive window up to SshChannel::receiveWindow
    // once half of it is used.
    void keepWindowsOpen();
    static int onWakeFd(int fd, int revents, void* self);

    SshLink m_link;
    std::array<SshChannel, channelCount> m_channels;
    ssh_event_struct* m_event = nullptr;
    std::unique_ptr<char[]> m_windowScratch; // never written: see SshChannel::widenWindow
    std::function<void()> m_onWake;
    int m_wakeFd = -1;
};

#pragma once

#include "remote/ssh/ConnectOptions.h"
#include "remote/ssh/SshChannel.h"
#include "remote/ssh/SshLink.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <functional>
#include <memory>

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

    // Opens every channel with its "sftp" subsystem, blocking, after open()
    // and before startEvents(): all at once, so that the round trips of
    // each are the same two. Throws where the first is refused; a channel
    // after it that the server refuses is not open (false in the set), and
    // the connection stays usable. Channels are opened here, and not later:
    // some servers (ProFTPD) confirm a channel in the middle of a key
    // exchange they started, which libssh takes for a protocol error.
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
    // Waits until the socket has something to read, or can take the output
    // libssh holds; false once the connection has failed.
    bool awaitSocket(int timeoutMs) const;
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

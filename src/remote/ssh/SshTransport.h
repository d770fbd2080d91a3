#pragma once

#include "remote/ConnectionNotes.h"
#include "remote/LoginQuestions.h"
#include "remote/ssh/KnownHosts.h"
#include "remote/ssh/SshConfig.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <mutex>

struct ssh_session_struct;
struct ssh_channel_struct;
struct ssh_event_struct;
struct ssh_channel_callbacks_struct;
class JumpHost;

// Where to connect and as whom.
struct ConnectOptions {
    QString host;
    qint64 port = 22;
    QString username;
    QString password; // sent as it is, even empty, where the server takes passwords
    HostKeyPolicy hostKeys;
    LoginQuestions questions;   // passphrases and prompts the password does not answer
    SshConfigFiles configFiles; // the OpenSSH configuration consulted for host
    ConnectionNotes notes;      // host-key verdicts and login methods, the jump host's too
    bool preferBbr = true;      // BBR for the TCP connection, where the kernel allows it
};

// The transport: the SSH link under one connection, with its "sftp"
// subsystem channels on top of libssh: the first, and where the server
// grants them, a second one (the lane) for commands, so that they never wait
// behind the first channel's bulk data, and more for copies, each with a
// window of its own: servers run one SFTP server per channel. Opening
// blocks (with a 30 s time-out) on the thread that calls it; after
// startEvents() the connection is driven without blocking by poll() on the
// connection's thread, which must be the only thread that touches it.
// Channel calls name the channel.
class SshTransport final {
public:
    // Called with every byte that has arrived and not yet been consumed;
    // returns how many bytes it consumed. Runs inside libssh's processing:
    // it must not call back into the transport.
    using Receiver = std::function<size_t(QByteArrayView bytes)>;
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
    void open(const ConnectOptions& options);
    // Any thread: gives up an open() under way. Its blocking calls fail at
    // once (the socket is shut down) and no login is attempted after this.
    void interrupt();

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
    void writeBlocking(QByteArrayView bytes, Channel channel = Channel::Main);
    QByteArray readBlocking(qsizetype count, Channel channel = Channel::Main);

    // Where a channel's bytes go once events start; set for each open one.
    void receive(Channel channel, Receiver receiver) { slot(channel).receiver = std::move(receiver); }
    // Switches to event-driven operation. wakeFd is polled together with
    // the socket; onWake runs when it becomes readable.
    void startEvents(int wakeFd, std::function<void()> onWake);

    // Waits up to timeoutMs (-1: no limit) for network or wake-up activity
    // and processes it. Returns false once the connection is gone.
    bool poll(int timeoutMs);

    // Bytes the server is ready to take on the channel right now: 0 after a
    // write was held back (by a key exchange) until the next poll().
    quint32 window(Channel channel = Channel::Main) const;
    // True while earlier output still waits for the socket.
    bool outputPending() const;
    // Sends at most window() bytes; returns how many were taken (fewer,
    // even none, while a key exchange runs: try again after poll()), or -1
    // if the connection failed.
    qsizetype write(QByteArrayView bytes, Channel channel = Channel::Main);

    // The connection and its main channel are open.
    bool isOpen() const;
    // The connection and the given channel are open.
    bool isOpen(Channel channel) const;
    // The connection is open, whatever its channels.
    bool isSessionOpen() const;
    // libssh's description of the last failure.
    QString lastError() const;
    // What the user is to be told about the connection open() made (a host
    // key trusted but not recorded); empty when there is nothing.
    QString notice() const { return m_notices.join(QStringLiteral("；")); }
    // The congestion control of the TCP connection open() made (to the jump
    // host, if any); empty when unknown.
    const QString& congestionControl() const { return m_congestionControl; }
    // Closes channel and connection, waiting briefly; failures are ignored.
    void close();

private:
    // One channel's libssh object and what its data is given to.
    struct ChannelSlot {
        ssh_channel_struct* channel = nullptr;
        std::unique_ptr<ssh_channel_callbacks_struct> callbacks;
        Receiver receiver;
        bool closed = false;
        bool writeHeld = false;
        qint64 windowLeft = 0; // of the receive window granted, as far as we know
    };
    ChannelSlot& slot(Channel channel) { return m_slots[size_t(channel)]; }
    const ChannelSlot& slot(Channel channel) const { return m_slots[size_t(channel)]; }
    void watch(ChannelSlot& slot);
    // Waits until the socket has something to read, or can take the output
    // libssh holds; false once the connection has failed.
    bool awaitSocket(int timeoutMs) const;
    // Tops each channel's receive window up to receiveWindow once half of it is used.
    void keepWindowsOpen();
    static void closeChannel(ssh_session_struct* session, ChannelSlot& slot);

    static int onData(ssh_session_struct*, ssh_channel_struct*, void* data, uint32_t len, int isStderr,
                      void* self);
    static void onChannelClosed(ssh_session_struct*, ssh_channel_struct*, void* self);
    static int onWakeFd(int fd, int revents, void* self);
    [[noreturn]] void fail(const QString& what) const;
    // Throws once interrupt() was called.
    void throwIfInterrupted();
    int connectSocket(const ConnectOptions& options, const HostSettings& config, const QString& host,
                      int port);

    ssh_session_struct* m_session = nullptr;
    ssh_event_struct* m_event = nullptr;
    std::array<ChannelSlot, channelCount> m_slots;
    std::unique_ptr<char[]> m_windowScratch; // never written: see keepWindowsOpen
    std::unique_ptr<JumpHost> m_jump;        // ended after the session it carries
    std::function<void()> m_onWake;
    int m_wakeFd = -1;
    // Ours: libssh does not close a descriptor it was given. Set and closed
    // on the connection's thread, shut down from any; both under m_socketMutex.
    int m_socket = -1;
    std::mutex m_socketMutex;
    bool m_interrupted = false; // under m_socketMutex
    QString m_endpoint;
    QStringList m_notices;
    QString m_congestionControl;
};

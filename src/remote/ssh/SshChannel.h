#pragma once

#include <QByteArrayView>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <memory>

struct ssh_session_struct;
struct ssh_channel_struct;
struct ssh_channel_callbacks_struct;

// One channel of the transport: its libssh object, where the bytes it
// receives go, and the receive window it grants the server. Its address is
// given to libssh's callbacks, so it never moves. Used only on the
// connection's thread.
class SshChannel final {
public:
    // Called with every byte that has arrived and not yet been consumed;
    // returns how many bytes it consumed. Runs inside libssh's processing:
    // it must not call back into the transport.
    using Receiver = std::function<size_t(QByteArrayView bytes)>;
    // The receive window each channel grants the server. libssh 0.10 grants
    // 1,280,000 bytes and tops it up only below half of that, which holds a
    // channel to about 1 MB per round trip (3 MiB/s at 200 ms). The bytes in
    // flight are bounded by the requests sent (TransferScheduler's budget),
    // not by this window.
    static constexpr qint64 receiveWindow = qint64{16} * 1024 * 1024;

    SshChannel();
    ~SshChannel();
    SshChannel(const SshChannel&) = delete;
    SshChannel& operator=(const SshChannel&) = delete;

    // Makes the libssh object on session, not yet open; false where libssh
    // could not.
    bool create(ssh_session_struct* session);
    ssh_channel_struct* handle() const { return m_channel; }
    void receive(Receiver receiver) { m_receiver = std::move(receiver); }
    // Has libssh hand this object the channel's bytes and its close, once
    // events start.
    void watch();
    // Frees the libssh object, closing the channel if open; no callback
    // reaches this object after it.
    void close(ssh_session_struct* session);

    // Neither closed nor at its end, as far as the channel alone tells (the
    // session's state aside).
    bool isOpen() const;
    // Bytes the server is ready to take right now: 0 after a write was held
    // back (by a key exchange) until releaseWrites().
    quint32 window() const;
    // Sends at most window() bytes; returns how many were taken (fewer,
    // even none, while a key exchange runs), or -1 if the connection failed.
    qsizetype write(QByteArrayView bytes);
    // What arrived since may have ended the key exchange that held writes back.
    void releaseWrites() { m_writeHeld = false; }

    // Half of the receive window granted is used.
    bool windowLow() const;
    // Grants the server receiveWindow again. libssh 0.10 widens a channel's
    // window only when a read asks for more than the window holds. The read
    // here asks for the stderr stream, which this object always consumes,
    // so it takes no byte of the SFTP stream (and scratch, of receiveWindow
    // bytes, stays untouched); it only processes what has arrived, as a
    // poll does.
    void widenWindow(char* scratch);

private:
    static int onData(ssh_session_struct*, ssh_channel_struct*, void* data, uint32_t len, int isStderr,
                      void* self);
    static void onChannelClosed(ssh_session_struct*, ssh_channel_struct*, void* self);

    ssh_channel_struct* m_channel = nullptr;
    std::unique_ptr<ssh_channel_callbacks_struct> m_callbacks;
    Receiver m_receiver;
    bool m_closed = false;
    bool m_writeHeld = false;
    qint64 m_windowLeft = 0; // of the receive window granted, as far as we know
};

#pragma once

#include "remote/sftp/SftpCodec.h"
#include "remote/ssh/SshTransport.h"

#include <QByteArray>
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <unordered_map>

// What this connection may ask of its server.
struct TransferLimits {
    quint32 readSize = sftp::defaultRequestSize;
    quint32 writeSize = sftp::defaultRequestSize;
    int maxHandles = sftp::defaultMaxHandles;
    // posix-rename@openssh.com: a rename that replaces an existing target.
    bool posixRename = false;
    // A file open on several channels takes WRITEs at any offset on each.
    // Known of servers that state their limits (OpenSSH's sftp-server);
    // others (rclone's) may take a handle's WRITEs only in order.
    bool writesAnywhere = false;
};

// The SFTP client on one channel: request ids, the table of requests
// waiting for their reply (replies may come in any order), and two queues of
// outgoing packets by priority, commands ahead of bulk data. Used only on
// the connection's I/O thread.
class RequestTable final {
public:
    // Called once per request: with the reply, or with the error that ended
    // the connection (reply is null then). A DataReply points into the
    // receive buffer and is valid only during the call.
    using ReplyHandler = std::function<void(const sftp::Reply* reply, const std::exception_ptr& error)>;
    enum class Priority { Command, Bulk };

    explicit RequestTable(SshTransport& transport,
                          SshTransport::Channel channel = SshTransport::Channel::Main);
    RequestTable(const RequestTable&) = delete;
    RequestTable& operator=(const RequestTable&) = delete;

    // Version exchange and limits, blocking, before events start.
    void handshake();
    // Sends the version request, so that several channels' handshakes
    // travel together; handshake() or handshakeAfter() then reads the reply.
    void greet();
    // The version exchange of a further channel to the same server, which
    // takes the limits the first one learned.
    void handshakeAfter(const TransferLimits& first);
    const TransferLimits& limits() const { return m_limits; }

    quint32 nextId() { return m_nextId++; }
    // Queues a request; false (and the handler dropped) once the client has
    // failed.
    bool send(sftp::PacketType type, quint32 id, QByteArray packet, ReplyHandler handler,
              Priority priority = Priority::Command);

    // Consumes whole packets from the bytes received so far and dispatches
    // them; returns the bytes consumed.
    size_t received(QByteArrayView bytes);
    // Writes what the channel window takes, small packets queued together
    // in one write. Bulk data only goes out while earlier output has left,
    // so that commands never queue behind it.
    void flush();

    // Set when the server broke the protocol or writing failed.
    std::exception_ptr failure() const { return m_failure; }
    // Ends every waiting request with error; later sends are refused.
    void failAll(const std::exception_ptr& error);
    // True while a request waits for its reply.
    bool hasPending() const { return !m_pending.empty(); }
    // Replies dispatched so far: tells the loop whether anything happened.
    quint64 dispatched() const { return m_dispatched; }
    // The server broke the protocol in a way only an operation can see.
    void violate(const QString& detail);
    // The shortest time from sending a command to its reply, once one came.
    std::optional<std::chrono::steady_clock::duration> shortestRoundTrip() const { return m_roundTrip; }

private:
    struct Pending {
        sftp::PacketType type;
        ReplyHandler handler;
        std::chrono::steady_clock::time_point sent;
    };
    void dispatch(const sftp::Reply& reply);
    // Throws the failure for text where the version reply should be,
    // quoting its first lines; reads on for more of them unless the text is
    // known to have ended.
    [[noreturn]] void refuseText(QByteArray text, bool mayGoOn);
    QByteArray readPacket();
    // Reads the version reply; true where the server states its limits.
    bool readVersion();
    // Takes the next packets to write into m_current: the first waiting
    // one, and those after it up to batchBytes in all.
    bool takeBatch();
    // The largest request OpenSSH takes: a command waits behind no more
    // than it would behind one such WRITE.
    static constexpr qsizetype batchBytes = qsizetype{256} * 1024;

    SshTransport& m_transport;
    SshTransport::Channel m_channel;
    TransferLimits m_limits;
    quint32 m_nextId = 1;
    quint64 m_dispatched = 0;
    std::unordered_map<quint32, Pending> m_pending;
    std::deque<QByteArray> m_commands;
    std::deque<QByteArray> m_bulk;
    QByteArray m_current; // packets being written
    QByteArray m_spare;   // an empty buffer of batchBytes, for the next batch
    qsizetype m_currentSent = 0;
    bool m_flushing = false;
    bool m_greeted = false;
    std::exception_ptr m_failure;
    std::optional<std::chrono::steady_clock::duration> m_roundTrip;
};

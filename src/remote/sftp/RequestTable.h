#pragma once

#include "remote/sftp/RequestQueue.h"
#include "remote/sftp/SftpReplies.h"
#include "remote/ssh/ChannelWriter.h"
#include "remote/ssh/SshTransport.h"

#include <QByteArray>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <unordered_map>

// The SFTP client on one channel: the requests waiting for their reply
// (replies may come in any order, matched by id; the ids come from the
// connection's one series, see RequestIds), and the packets waiting to
// leave, by priority. Used only on the connection's I/O thread.
class RequestTable final {
public:
    // Called once per request: with the reply, or with the error that ended
    // the connection (reply is null then). A DataReply points into the
    // receive buffer and is valid only during the call.
    using ReplyHandler = std::function<void(const sftp::Reply* reply, const std::exception_ptr& error)>;
    using Priority = RequestQueue::Priority;

    RequestTable(SshTransport& transport, SshTransport::Channel channel);
    RequestTable(const RequestTable&) = delete;
    RequestTable& operator=(const RequestTable&) = delete;

    // Queues a request; false (and the handler dropped) once the client has
    // failed.
    bool send(sftp::PacketType type, quint32 id, QByteArray packet, ReplyHandler handler,
              Priority priority = Priority::Command);

    // Consumes whole packets from the bytes received so far and dispatches
    // them; returns the bytes consumed.
    size_t received(QByteArrayView bytes);
    // Writes what the channel window takes (see ChannelWriter and
    // RequestQueue).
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

    RequestQueue m_queue;
    ChannelWriter m_writer;
    quint64 m_dispatched = 0;
    std::unordered_map<quint32, Pending> m_pending;
    std::exception_ptr m_failure;
    std::optional<std::chrono::steady_clock::duration> m_roundTrip;
};

/*
 * Matches the replies arriving on one channel to the requests sent there. send() records a request
 * and queues its packet, flush() writes the queue out, and received() cuts the input into packets
 * that dispatch() hands to their handlers by id. Once m_failure is set, send() refuses requests
 * and received() discards input; handlers still waiting learn of it through failAll().
 */
#include "remote/sftp/RequestTable.h"

#include "remote/sftp/SftpDecoder.h"

#include <utility>

namespace {

using sftp::PacketType;

// A status can answer any request, as errors come that way; types left to the default, such as
// Write, accept nothing else.
bool replyFits(PacketType request, PacketType reply)
{
    if (reply == PacketType::Status)
        return true;
    switch (request) {
    case PacketType::Open:
    case PacketType::Opendir:
        return reply == PacketType::Handle;
    case PacketType::Read:
        return reply == PacketType::Data;
    case PacketType::Readdir:
    case PacketType::Realpath:
    case PacketType::Readlink:
        return reply == PacketType::Name;
    case PacketType::Stat:
    case PacketType::Lstat:
    case PacketType::Fstat:
        return reply == PacketType::Attrs;
    case PacketType::Extended:
        return reply == PacketType::ExtendedReply;
    default:
        return false;
    }
}

} // namespace

RequestTable::RequestTable(SshTransport& transport, SshTransport::Channel channel)
    : m_queue(transport), m_writer(transport, channel)
{
}

bool RequestTable::send(PacketType type, quint32 id, QByteArray packet, ReplyHandler handler,
                        Priority priority)
{
    if (m_failure)
        return false;
    // The clock starts before the packet is queued, so the measured time includes its wait to
    // leave.
    m_pending.emplace(id, Pending{type, std::move(handler), std::chrono::steady_clock::now()});
    m_queue.push(std::move(packet), priority);
    return true;
}

size_t RequestTable::received(QByteArrayView bytes)
{
    // After a failure the rest of the stream means nothing: drop it.
    size_t consumed = 0;
    while (!m_failure) {
        const QByteArrayView rest = bytes.sliced(qsizetype(consumed));
        try {
            const qsizetype size = sftp::completePacketSize(rest);
            // An incomplete packet stays with the caller. Of 30 bytes that start with a 21-byte
            // packet, the first pass consumes 21, the second finds 9 too few, and 21 is returned.
            if (size == 0)
                break;
            const sftp::Reply reply = sftp::decodeReply(rest.sliced(4, size - 4));
            consumed += size_t(size);
            dispatch(reply);
        } catch (const sftp::ProtocolError& error) {
            violate(error.detail());
        }
    }
    return m_failure ? size_t(bytes.size()) : consumed;
}

void RequestTable::dispatch(const sftp::Reply& reply)
{
    const auto found = m_pending.find(reply.id);
    if (found == m_pending.end()) {
        violate(QStringLiteral("未知的请求编号 %1").arg(reply.id));
        return;
    }
    if (!replyFits(found->second.type, reply.type)) {
        violate(QStringLiteral("回复类型 %1 与请求类型 %2 不符")
                    .arg(int(reply.type))
                    .arg(int(found->second.type)));
        return;
    }
    // A command's reply carries no bulk data: its time is a round trip
    // (plus any wait behind other replies, which the shortest leaves out).
    if (found->second.type != PacketType::Read && found->second.type != PacketType::Write) {
        const std::chrono::steady_clock::duration took =
            std::chrono::steady_clock::now() - found->second.sent;
        if (!m_roundTrip || took < *m_roundTrip)
            m_roundTrip = took;
    }
    // The entry goes before the handler runs: a handler that sends a request may rehash the table
    // and invalidate found, and one that reaches failAll() would otherwise be called twice.
    const ReplyHandler handler = std::move(found->second.handler);
    m_pending.erase(found);
    ++m_dispatched;
    // Handlers run inside libssh's processing: nothing may escape them.
    try {
        handler(&reply, nullptr);
    } catch (...) {
        if (!m_failure)
            m_failure = std::current_exception();
    }
}

void RequestTable::violate(const QString& detail)
{
    if (!m_failure)
        m_failure = std::make_exception_ptr(
            APIFailure(sftp::ProtocolError(detail).message() + QStringLiteral("，连接已关闭")));
}

void RequestTable::flush()
{
    if (std::exception_ptr error = m_writer.flush(m_queue, m_failure))
        m_failure = std::move(error);
}

void RequestTable::failAll(const std::exception_ptr& error)
{
    // An earlier failure stays recorded, though the handlers below are given error.
    if (!m_failure)
        m_failure = error;
    m_queue.clear();
    m_writer.drop();
    // Handlers may call back into this table, so they run from a local map that such calls cannot
    // change. With m_failure already set, a new send() is refused.
    auto pending = std::move(m_pending);
    m_pending.clear();
    for (auto& [id, entry] : pending)
        entry.handler(nullptr, error);
}

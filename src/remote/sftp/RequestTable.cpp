#include "remote/sftp/RequestTable.h"

#include "remote/sftp/SftpErrors.h"
#include "remote/ssh/SshTransport.h"

#include <QtEndian>
#include <algorithm>
#include <utility>

namespace {

using sftp::PacketType;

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

bool isTextByte(char c)
{
    const auto byte = uchar(c);
    return byte >= 0x20 || byte == '\t' || byte == '\n' || byte == '\r';
}

// How many bytes bytes starts with that a login shell may print: text
// before the SFTP server starts. A real packet's length is far below
// 16 MiB, so its first byte is zero; any text gives a length no packet has.
qsizetype textPrefix(QByteArrayView bytes)
{
    return std::find_if_not(bytes.begin(), bytes.end(), isTextByte) - bytes.begin();
}

// What the message quotes of text: its first lines that are not blank.
constexpr int quotedLines = 3;
constexpr qsizetype quotedLineLength = 80;
constexpr qsizetype mostTextRead = 400;

QStringList visibleLines(const QByteArray& text, bool completeOnly)
{
    QStringList lines;
    const QList<QByteArray> parts = text.split('\n');
    for (qsizetype at = 0; at < parts.size() && lines.size() < quotedLines; ++at) {
        if (completeOnly && at == parts.size() - 1)
            break; // not ended yet
        QString line = QString::fromUtf8(parts[at]).trimmed();
        if (line.isEmpty())
            continue;
        if (line.size() > quotedLineLength)
            line = line.left(quotedLineLength) + QStringLiteral("…");
        lines.append(line);
    }
    return lines;
}

quint32 requestSize(quint64 stated)
{
    return stated == 0 ? sftp::defaultRequestSize : quint32(std::min<quint64>(stated, sftp::maxRequestSize));
}

} // namespace

RequestTable::RequestTable(SshTransport& transport, SshTransport::Channel channel)
    : m_transport(transport), m_channel(channel)
{
}

QByteArray RequestTable::readPacket()
{
    const QByteArray header = m_transport.readBlocking(4, m_channel);
    const quint32 length = qFromBigEndian<quint32>(header.constData());
    if (length < 5 || length > sftp::maxIncomingPacket) {
        if (const qsizetype text = textPrefix(header); text > 0)
            refuseText(header.first(text), text == header.size());
        throw sftp::ProtocolError(QStringLiteral("数据包长度 %1 不合理").arg(length));
    }
    return m_transport.readBlocking(qsizetype(length), m_channel);
}

void RequestTable::greet()
{
    m_transport.writeBlocking(sftp::request::init(), m_channel);
    m_greeted = true;
}

bool RequestTable::readVersion()
{
    if (!m_greeted)
        greet();
    const sftp::VersionReply version = sftp::decodeVersion(readPacket());
    if (version.version != sftp::protocolVersion)
        throw APIFailure(QStringLiteral("服务器使用 SFTP 版本 %1，本程序只支持版本 3").arg(version.version));
    m_limits.posixRename = version.hasExtension("posix-rename@openssh.com", "1");
    return version.hasExtension("limits@openssh.com", "1");
}

void RequestTable::handshakeAfter(const TransferLimits& first)
{
    readVersion();
    m_limits = first;
}

void RequestTable::handshake()
{
    if (!readVersion())
        return;
    m_limits.writesAnywhere = true;
    const quint32 id = nextId();
    m_transport.writeBlocking(sftp::request::limits(id), m_channel);
    const sftp::Reply reply = sftp::decodeReply(readPacket());
    if (reply.id != id)
        throw sftp::ProtocolError(QStringLiteral("未知的请求编号 %1").arg(reply.id));
    const auto* extended = std::get_if<sftp::ExtendedReply>(&reply.body);
    if (!extended)
        return;
    const sftp::ServerLimits stated = sftp::decodeLimits(extended->payload);
    m_limits.readSize = requestSize(stated.maxReadLength);
    m_limits.writeSize = requestSize(stated.maxWriteLength);
    // A WRITE carries about 40 bytes besides its data; leave room for them.
    if (stated.maxPacketLength > 2048)
        m_limits.writeSize = quint32(std::min<quint64>(m_limits.writeSize, stated.maxPacketLength - 1024));
    if (stated.maxOpenHandles > 0)
        m_limits.maxHandles = int(std::min<quint64>(stated.maxOpenHandles, sftp::mostHandles));
}

void RequestTable::refuseText(QByteArray text, bool mayGoOn)
{
    // The first few lines that are not blank, read up to the first byte that
    // is no text (the SFTP server's own first packet).
    try {
        while (mayGoOn && visibleLines(text, true).size() < quotedLines && text.size() < mostTextRead) {
            const QByteArray next = m_transport.readBlocking(1, m_channel);
            mayGoOn = isTextByte(next.front());
            if (mayGoOn)
                text += next;
        }
    } catch (const APIFailure&) {
    }
    const QStringList lines = visibleLines(text, false);
    const QString quoted =
        lines.isEmpty() ? QStringLiteral("（空行）")
                        : QStringLiteral("“") + lines.join(QStringLiteral("”、“")) + QStringLiteral("”");
    throw APIFailure(
        QStringLiteral("服务器在 SFTP 开始之前发来了文字%1：该账户的 shell 在非交互式会话中也会输出内容，"
                       "SFTP 因此无法工作。请检查服务器上该账户的启动文件（如 ~/.bashrc），"
                       "让它们在非交互式会话中不输出任何内容")
            .arg(quoted));
}

bool RequestTable::send(PacketType type, quint32 id, QByteArray packet, ReplyHandler handler,
                        Priority priority)
{
    if (m_failure)
        return false;
    m_pending.emplace(id, Pending{type, std::move(handler), std::chrono::steady_clock::now()});
    (priority == Priority::Command ? m_commands : m_bulk).push_back(std::move(packet));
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

bool RequestTable::takeBatch()
{
    const auto nextQueue = [this]() -> std::deque<QByteArray>* {
        if (!m_commands.empty())
            return &m_commands;
        if (!m_bulk.empty() && !m_transport.outputPending())
            return &m_bulk;
        return nullptr;
    };
    std::deque<QByteArray>* queue = nextQueue();
    if (!queue)
        return false;
    m_current = std::move(queue->front());
    queue->pop_front();
    m_currentSent = 0;
    // Packets queued together leave in one write: libssh cuts each write
    // into SSH packets of at most the channel's packet size (32 KiB with
    // OpenSSH), each with its own padding and send, and polls after each
    // write, so a write's short last packet would otherwise go out alone.
    while ((queue = nextQueue()) && m_current.size() + queue->front().size() <= batchBytes) {
        // A batch is built in the buffer the last one left, not a new one.
        if (m_current.capacity() < batchBytes) {
            QByteArray first = std::move(m_current);
            m_current = std::move(m_spare);
            m_current.reserve(batchBytes);
            m_current += first;
        }
        m_current += queue->front();
        queue->pop_front();
    }
    return true;
}

void RequestTable::flush()
{
    if (m_flushing)
        return;
    m_flushing = true;
    while (!m_failure && m_transport.isOpen(m_channel)) {
        if (m_current.isEmpty() && !takeBatch())
            break;
        const quint32 window = m_transport.window(m_channel);
        if (window == 0)
            break;
        const qsizetype count = std::min<qsizetype>(m_current.size() - m_currentSent, window);
        const qsizetype written =
            m_transport.write(QByteArrayView(m_current).sliced(m_currentSent, count), m_channel);
        if (written < 0) {
            m_failure = std::make_exception_ptr(ConnectionLost(m_transport.lastError()));
            break;
        }
        m_currentSent += written;
        if (m_currentSent == m_current.size()) {
            if (m_current.capacity() >= batchBytes) {
                m_spare = std::move(m_current);
                m_spare.resize(0);
            }
            m_current.clear();
        }
        // Held back (a key exchange runs): the loop polls, then comes back.
        if (written < count)
            break;
    }
    m_flushing = false;
}

void RequestTable::failAll(const std::exception_ptr& error)
{
    if (!m_failure)
        m_failure = error;
    m_commands.clear();
    m_bulk.clear();
    m_current.clear();
    auto pending = std::move(m_pending);
    m_pending.clear();
    for (auto& [id, entry] : pending)
        entry.handler(nullptr, error);
}

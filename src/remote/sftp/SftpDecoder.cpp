/*
 * Turns the bytes a server sends into typed replies. completePacketSize() finds where a packet
 * ends; the decoders then work on that packet without its four length bytes. Each puts a Reader
 * over its input and takes the fields in wire order, since nothing in a packet names the field
 * that comes next. A field that runs past the end throws ProtocolError, so a caller gets a whole
 * result or none.
 */
#include "remote/sftp/SftpDecoder.h"

#include <QtEndian>
#include <algorithm>

namespace sftp {

namespace {

// attrs() refuses bits outside this set: an unknown one could stand for a field of unknown width,
// and all that follows it would be misread.
constexpr quint32 knownAttrFlags =
    attrFlag::size | attrFlag::uidGid | attrFlag::permissions | attrFlag::acModTime | attrFlag::extended;
// Type byte plus request id: the shortest reply there is.
constexpr quint32 minimumPacket = 5;
// Handles are at most 256 bytes long.
constexpr qsizetype maxHandleLength = 256;

[[noreturn]] void truncated()
{
    throw ProtocolError(QStringLiteral("数据包被截断"));
}

// A bounds-checked cursor over one packet.
class Reader {
public:
    // Keeps a view, not a copy: the bytes must outlive the Reader and the views string() and
    // rest() return.
    explicit Reader(QByteArrayView bytes) : m_bytes(bytes) {}

    bool atEnd() const { return m_pos == m_bytes.size(); }
    qsizetype remaining() const { return m_bytes.size() - m_pos; }

    quint8 u8()
    {
        need(1);
        return quint8(m_bytes[m_pos++]);
    }
    quint32 u32()
    {
        need(4);
        const quint32 value = qFromBigEndian<quint32>(m_bytes.data() + m_pos);
        m_pos += 4;
        return value;
    }
    quint64 u64()
    {
        need(8);
        const quint64 value = qFromBigEndian<quint64>(m_bytes.data() + m_pos);
        m_pos += 8;
        return value;
    }
    QByteArrayView string()
    {
        const quint32 length = u32();
        // Compared in 64 bits before the cast to qsizetype: with 10 bytes left, a stated length of
        // 4294967295 throws here and is never narrowed.
        if (length > quint64(remaining()))
            truncated();
        const QByteArrayView view = m_bytes.sliced(m_pos, qsizetype(length));
        m_pos += qsizetype(length);
        return view;
    }
    QByteArrayView rest()
    {
        const QByteArrayView view = m_bytes.sliced(m_pos);
        m_pos = m_bytes.size();
        return view;
    }

    // The order of the tests is the wire order. Flags 0x05 mean a 64-bit size, then 32-bit
    // permissions; fields without a flag stay empty, which is not the same as 0.
    FileAttrs attrs()
    {
        FileAttrs attrs;
        const quint32 flags = u32();
        if (flags & ~knownAttrFlags)
            throw ProtocolError(
                QStringLiteral("无法识别的属性标志 0x%1").arg(flags, 8, 16, QLatin1Char('0')));
        if (flags & attrFlag::size)
            attrs.size = u64();
        if (flags & attrFlag::uidGid) {
            attrs.uid = u32();
            attrs.gid = u32();
        }
        if (flags & attrFlag::permissions)
            attrs.permissions = u32();
        if (flags & attrFlag::acModTime) {
            attrs.atime = u32();
            attrs.mtime = u32();
        }
        if (flags & attrFlag::extended) {
            // Pairs of strings that this client does not use; each must fit.
            for (quint32 count = u32(); count > 0; --count) {
                string();
                string();
            }
        }
        return attrs;
    }

private:
    void need(qsizetype n)
    {
        if (remaining() < n)
            truncated();
    }

    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
};

NameReply names(Reader& in)
{
    // The server's claim only. If it is too high, the loop below throws once the bytes run out.
    // The 12 are two string lengths and the attribute flags, 4 bytes each.
    const quint32 count = in.u32();
    NameReply reply;
    // Every entry takes at least 12 bytes, so the count cannot make us
    // reserve more than the packet could hold.
    reply.entries.reserve(std::min<quint64>(count, quint64(in.remaining() / 12)));
    for (quint32 i = 0; i < count; ++i) {
        NameEntry entry;
        entry.filename = in.string().toByteArray();
        entry.longname = in.string().toByteArray();
        entry.attrs = in.attrs();
        reply.entries.push_back(std::move(entry));
    }
    return reply;
}

} // namespace

qsizetype completePacketSize(QByteArrayView stream)
{
    if (stream.size() < 4)
        return 0;
    const quint32 length = qFromBigEndian<quint32>(stream.data());
    // Both bounds are tested before the packet is complete, so a bad length fails at once instead
    // of leaving the caller to wait for its bytes.
    if (length < minimumPacket)
        throw ProtocolError(QStringLiteral("数据包长度 %1 过短").arg(length));
    if (length > maxIncomingPacket)
        throw ProtocolError(QStringLiteral("数据包长度 %1 超过上限 %2").arg(length).arg(maxIncomingPacket));
    // The length field does not count itself: a length of 9 makes 13 bytes. A stream of 12 then
    // gives 0, one of 20 gives 13.
    const qsizetype total = qsizetype(length) + 4;
    return stream.size() >= total ? total : 0;
}

// A DataReply points into packet, which must outlive it; the other bodies own their data.
Reply decodeReply(QByteArrayView packet)
{
    Reader in(packet);
    Reply reply;
    const quint8 type = in.u8();
    reply.type = PacketType(type);
    reply.id = in.u32();
    switch (reply.type) {
    case PacketType::Status: {
        StatusReply status;
        status.code = in.u32();
        // Some servers end the packet after the code; the texts are optional.
        if (!in.atEnd())
            status.message = QString::fromUtf8(in.string());
        // The language tag is read only to check that it fits.
        if (!in.atEnd())
            in.string();
        reply.body = std::move(status);
        break;
    }
    case PacketType::Handle: {
        const QByteArrayView handle = in.string();
        if (handle.size() > maxHandleLength)
            throw ProtocolError(QStringLiteral("文件句柄长度 %1 超过 256 字节").arg(handle.size()));
        reply.body = HandleReply{handle.toByteArray()};
        break;
    }
    case PacketType::Data:
        reply.body = DataReply{in.string()};
        break;
    case PacketType::Name:
        reply.body = names(in);
        break;
    case PacketType::Attrs:
        reply.body = AttrsReply{in.attrs()};
        break;
    // The payload's layout depends on the request, unknown here, so it is handed on undecoded.
    case PacketType::ExtendedReply:
        reply.body = ExtendedReply{in.rest().toByteArray()};
        break;
    default:
        throw ProtocolError(QStringLiteral("未知的回复类型 %1").arg(type));
    }
    return reply;
}

// This packet has no request id; the version number stands in its place, so decodeReply() does not
// fit it.
VersionReply decodeVersion(QByteArrayView packet)
{
    Reader in(packet);
    if (in.u8() != quint8(PacketType::Version))
        throw ProtocolError(QStringLiteral("服务器没有回复版本信息"));
    VersionReply reply;
    reply.version = in.u32();
    // No count precedes the pairs: they run to the packet's end, and a name without data throws.
    while (!in.atEnd()) {
        QByteArray name = in.string().toByteArray();
        QByteArray data = in.string().toByteArray();
        reply.extensions.emplace_back(std::move(name), std::move(data));
    }
    return reply;
}

ServerLimits decodeLimits(QByteArrayView payload)
{
    Reader in(payload);
    ServerLimits limits;
    limits.maxPacketLength = in.u64();
    limits.maxReadLength = in.u64();
    limits.maxWriteLength = in.u64();
    limits.maxOpenHandles = in.u64();
    return limits;
}

quint64 decodeFreeSpace(QByteArrayView payload)
{
    // f_bsize, f_frsize, f_blocks, f_bfree, f_bavail, then counts of files
    // and the flags, as statvfs(3) gives them.
    Reader in(payload);
    // Blocks are counted in f_frsize units, not f_bsize: 4096 times 1000 available blocks gives
    // 4096000. The bare reads step over fields and keep the position right.
    in.u64();
    const quint64 fragment = in.u64();
    in.u64();
    in.u64();
    return fragment * in.u64();
}

FileHash decodeFileHash(QByteArrayView payload)
{
    Reader in(payload);
    // The draft's reply names the extension first; some servers leave it out.
    QByteArrayView first = in.string();
    FileHash reply;
    // "check-file", "sha256", hash and plain "sha256", hash both give sha256. The hash has no
    // length of its own; it is whatever remains.
    reply.algorithm = (first == "check-file" ? in.string() : first).toByteArray();
    reply.hash = in.rest().toByteArray();
    return reply;
}

FileAttrs decodeAttrs(QByteArrayView bytes)
{
    Reader in(bytes);
    return in.attrs();
}

} // namespace sftp

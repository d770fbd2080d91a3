#include "remote/sftp/SftpHandshake.h"

#include "model/APIFailure.h"
#include "remote/sftp/SftpDecoder.h"
#include "remote/sftp/SftpRequests.h"

#include <QStringList>
#include <QtEndian>
#include <algorithm>
#include <utility>

namespace {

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

SftpHandshake::SftpHandshake(SshTransport& transport, SshTransport::Channel channel)
    : m_transport(transport), m_channel(channel)
{
}

QByteArray SftpHandshake::readPacket()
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

void SftpHandshake::greet()
{
    m_transport.writeBlocking(sftp::request::init(), m_channel);
    m_greeted = true;
}

sftp::VersionReply SftpHandshake::readVersion()
{
    if (!m_greeted)
        greet();
    sftp::VersionReply version = sftp::decodeVersion(readPacket());
    if (version.version != sftp::protocolVersion)
        throw APIFailure(QStringLiteral("服务器使用 SFTP 版本 %1，本程序只支持版本 3").arg(version.version));
    return version;
}

TransferLimits SftpHandshake::first(RequestIds& ids)
{
    TransferLimits limits;
    const sftp::VersionReply version = readVersion();
    limits.posixRename = version.hasExtension("posix-rename@openssh.com", "1");
    limits.statvfs = version.hasExtension("statvfs@openssh.com", "2");
    if (!version.hasExtension("limits@openssh.com", "1"))
        return limits;
    limits.writesAnywhere = true;
    const quint32 id = ids.next();
    m_transport.writeBlocking(sftp::request::limits(id), m_channel);
    const sftp::Reply reply = sftp::decodeReply(readPacket());
    if (reply.id != id)
        throw sftp::ProtocolError(QStringLiteral("未知的请求编号 %1").arg(reply.id));
    const auto* extended = std::get_if<sftp::ExtendedReply>(&reply.body);
    if (!extended)
        return limits;
    const sftp::ServerLimits stated = sftp::decodeLimits(extended->payload);
    limits.readSize = requestSize(stated.maxReadLength);
    limits.writeSize = requestSize(stated.maxWriteLength);
    // A WRITE carries about 40 bytes besides its data; leave room for them.
    if (stated.maxPacketLength > 2048)
        limits.writeSize = quint32(std::min<quint64>(limits.writeSize, stated.maxPacketLength - 1024));
    if (stated.maxOpenHandles > 0)
        limits.maxHandles = int(std::min<quint64>(stated.maxOpenHandles, sftp::mostHandles));
    return limits;
}

void SftpHandshake::refuseText(QByteArray text, bool mayGoOn)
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

#pragma once

#include "model/APIFailure.h"
#include "remote/sftp/SftpProtocol.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

// Encoding of SFTP requests and decoding of replies. Pure: no I/O, no state,
// usable from any thread. Every decoder checks each length against the bytes
// it was given and throws ProtocolError instead of reading past them.
namespace sftp {

// A reply that breaks the protocol. The connection cannot go on after it.
class ProtocolError : public APIFailure {
public:
    explicit ProtocolError(const QString& detail);
    const QString& detail() const noexcept { return m_detail; }

private:
    QString m_detail;
};

struct FileAttrs {
    std::optional<quint64> size;
    std::optional<quint32> uid;
    std::optional<quint32> gid;
    std::optional<quint32> permissions;
    std::optional<quint32> atime;
    std::optional<quint32> mtime;
};

struct NameEntry {
    QByteArray filename;
    QByteArray longname;
    FileAttrs attrs;
};

struct StatusReply {
    quint32 code = status::ok;
    QString message;
};
struct HandleReply {
    QByteArray handle;
};
// Points into the buffer the reply was decoded from.
struct DataReply {
    QByteArrayView data;
};
struct NameReply {
    std::vector<NameEntry> entries;
};
struct AttrsReply {
    FileAttrs attrs;
};
struct ExtendedReply {
    QByteArray payload;
};

using ReplyBody = std::variant<StatusReply, HandleReply, DataReply, NameReply, AttrsReply, ExtendedReply>;

struct Reply {
    PacketType type = PacketType::Status;
    quint32 id = 0;
    ReplyBody body;
};

struct VersionReply {
    quint32 version = 0;
    std::vector<std::pair<QByteArray, QByteArray>> extensions;

    bool hasExtension(QByteArrayView name, QByteArrayView data) const;
};

// The limits@openssh.com reply; 0 means the server states no limit.
struct ServerLimits {
    quint64 maxPacketLength = 0;
    quint64 maxReadLength = 0;
    quint64 maxWriteLength = 0;
    quint64 maxOpenHandles = 0;
};

// The check-file reply: the hash algorithm the server chose ("sha256", …)
// and the file's hash under it.
struct FileHash {
    QByteArray algorithm;
    QByteArray hash;
};

// Size (length field included) of the first whole packet at the start of
// stream, or 0 while it is incomplete. Throws ProtocolError for a length
// that no valid reply has or that exceeds maxIncomingPacket.
qsizetype completePacketSize(QByteArrayView stream);

// Decoders take one packet without its length field.
Reply decodeReply(QByteArrayView packet);
VersionReply decodeVersion(QByteArrayView packet);
ServerLimits decodeLimits(QByteArrayView payload);
FileHash decodeFileHash(QByteArrayView payload);
FileAttrs decodeAttrs(QByteArrayView bytes);

// Builds one request packet; finish() fills in the length field.
class PacketBuilder {
public:
    explicit PacketBuilder(PacketType type, qsizetype reserve = 64);

    PacketBuilder& u8(quint8 value);
    PacketBuilder& u32(quint32 value);
    PacketBuilder& u64(quint64 value);
    PacketBuilder& string(QByteArrayView bytes);
    PacketBuilder& emptyAttrs();

    QByteArray finish();

private:
    QByteArray m_bytes;
};

// A WRITE request whose data is filled in place (read straight from disk).
class WritePacket {
public:
    WritePacket(quint32 id, const QByteArray& handle, quint64 offset, quint32 capacity);

    char* data() { return m_bytes.data() + m_dataOffset; }
    quint32 capacity() const { return m_capacity; }
    // Shrinks the packet to the bytes actually filled in.
    void setDataLength(quint32 length);
    QByteArray take() && { return std::move(m_bytes); }

private:
    QByteArray m_bytes;
    qsizetype m_dataOffset = 0;
    quint32 m_capacity = 0;
};

namespace request {
QByteArray init();
QByteArray realpath(quint32 id, const QByteArray& path);
QByteArray stat(quint32 id, const QByteArray& path);
QByteArray lstat(quint32 id, const QByteArray& path);
QByteArray readlink(quint32 id, const QByteArray& path);
QByteArray opendir(quint32 id, const QByteArray& path);
QByteArray readdir(quint32 id, const QByteArray& handle);
// permissions, if given, are the mode of a file the OPEN creates.
QByteArray open(quint32 id, const QByteArray& path, quint32 flags,
                std::optional<quint32> permissions = std::nullopt);
QByteArray close(quint32 id, const QByteArray& handle);
QByteArray read(quint32 id, const QByteArray& handle, quint64 offset, quint32 length);
QByteArray mkdir(quint32 id, const QByteArray& path);
QByteArray remove(quint32 id, const QByteArray& path);
QByteArray rmdir(quint32 id, const QByteArray& path);
QByteArray rename(quint32 id, const QByteArray& from, const QByteArray& to);
// Sets the permission bits of path (a link: of what it points to) and
// nothing else.
QByteArray setPermissions(quint32 id, const QByteArray& path, quint32 permissions);
// The same for the file open as handle (FSETSTAT).
QByteArray setHandlePermissions(quint32 id, const QByteArray& handle, quint32 permissions);
QByteArray limits(quint32 id);
QByteArray posixRename(quint32 id, const QByteArray& from, const QByteArray& to);
// check-file-name: the hash of all of path, under the first of algorithms
// (comma-separated) that the server has.
QByteArray checkFileName(quint32 id, const QByteArray& path, QByteArrayView algorithms);
} // namespace request

} // namespace sftp

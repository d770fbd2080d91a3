#pragma once

#include "remote/sftp/SftpProtocol.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <algorithm>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

// What a server answers, as the decoders (SftpDecoder.h) give it.
namespace sftp {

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

// The reply to one request.
struct Reply {
    PacketType type = PacketType::Status;
    quint32 id = 0;
    ReplyBody body;
};

struct VersionReply {
    quint32 version = 0;
    std::vector<std::pair<QByteArray, QByteArray>> extensions;

    bool hasExtension(QByteArrayView name, QByteArrayView data) const
    {
        return std::any_of(extensions.begin(), extensions.end(),
                           [&](const auto& ext) { return ext.first == name && ext.second == data; });
    }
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

} // namespace sftp

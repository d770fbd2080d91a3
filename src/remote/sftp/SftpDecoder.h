#pragma once

#include "remote/sftp/ProtocolError.h"
#include "remote/sftp/SftpReplies.h"

#include <QByteArrayView>

// Decoding of replies. Pure: no I/O, no state, usable from any thread. Every
// decoder checks each length against the bytes it was given and throws
// ProtocolError instead of reading past them.
namespace sftp {

// Size (length field included) of the first whole packet at the start of
// stream, or 0 while it is incomplete. Throws ProtocolError for a length
// that no valid reply has or that exceeds maxIncomingPacket.
qsizetype completePacketSize(QByteArrayView stream);

// Decoders take one packet without its length field.
Reply decodeReply(QByteArrayView packet);
VersionReply decodeVersion(QByteArrayView packet);
ServerLimits decodeLimits(QByteArrayView payload);
FileHash decodeFileHash(QByteArrayView payload);
// The statvfs@openssh.com reply: the bytes free to users other than root.
quint64 decodeFreeSpace(QByteArrayView payload);
FileAttrs decodeAttrs(QByteArrayView bytes);

} // namespace sftp

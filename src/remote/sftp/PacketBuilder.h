#pragma once

#include "remote/sftp/SftpProtocol.h"

#include <QByteArray>
#include <QByteArrayView>

namespace sftp {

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

} // namespace sftp

/*
 * Appends big-endian fields to one byte array, behind a four-byte length that stays zero until
 * finish() knows the size.
 */
#include "remote/sftp/PacketBuilder.h"

#include <QtEndian>

namespace sftp {

PacketBuilder::PacketBuilder(PacketType type, qsizetype reserve)
{
    m_bytes.reserve(reserve);
    u32(0);
    u8(quint8(type));
}

PacketBuilder& PacketBuilder::u8(quint8 value)
{
    m_bytes.append(char(value));
    return *this;
}

PacketBuilder& PacketBuilder::u32(quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    m_bytes.append(bytes, 4);
    return *this;
}

PacketBuilder& PacketBuilder::u64(quint64 value)
{
    char bytes[8];
    qToBigEndian(value, bytes);
    m_bytes.append(bytes, 8);
    return *this;
}

PacketBuilder& PacketBuilder::string(QByteArrayView bytes)
{
    u32(quint32(bytes.size()));
    m_bytes.append(bytes);
    return *this;
}

PacketBuilder& PacketBuilder::emptyAttrs()
{
    // A zero flags word announces that no attribute fields follow.
    return u32(0);
}

QByteArray PacketBuilder::finish()
{
    // The length does not count its own four bytes: 9 bytes in all give 5.
    qToBigEndian(quint32(m_bytes.size() - 4), m_bytes.data());
    return std::move(m_bytes);
}

} // namespace sftp

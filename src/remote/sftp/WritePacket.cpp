/*
 * Lays out a whole WRITE packet with room for capacity data bytes, then corrects both of its
 * length fields when fewer are filled in.
 */
#include "remote/sftp/WritePacket.h"

#include "remote/sftp/PacketBuilder.h"

#include <QtEndian>

namespace sftp {

WritePacket::WritePacket(quint32 id, const QByteArray& handle, quint64 offset, quint32 capacity)
    : m_capacity(capacity)
{
    QByteArray header = PacketBuilder(PacketType::Write, 32 + handle.size())
                            .u32(id)
                            .string(handle)
                            .u64(offset)
                            .u32(capacity)
                            .finish();
    m_dataOffset = header.size();
    m_bytes = std::move(header);
    m_bytes.resize(m_dataOffset + qsizetype(capacity));
    // The packet length leaves out its own four bytes: a 29-byte header with 100 data bytes gives
    // 125.
    qToBigEndian(quint32(m_bytes.size() - 4), m_bytes.data());
}

void WritePacket::setDataLength(quint32 length)
{
    Q_ASSERT(length <= m_capacity);
    m_bytes.resize(m_dataOffset + qsizetype(length));
    qToBigEndian(quint32(m_bytes.size() - 4), m_bytes.data());
    // The data's length is the header's last field, the four bytes just before the data.
    qToBigEndian(length, m_bytes.data() + m_dataOffset - 4);
}

} // namespace sftp

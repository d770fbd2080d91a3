#pragma once

#include <QByteArray>
#include <utility>

namespace sftp {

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

} // namespace sftp

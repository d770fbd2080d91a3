/*
 * Turns SSH wire bytes into integers and strings, and back. The reads all go through take(), which
 * checks the bounds, moves the position and, once a read has failed, refuses the later ones. The
 * append functions write the same format.
 */
#include "remote/ssh/SshWire.h"

#include <QtEndian>

std::optional<QByteArrayView> SshWireReader::take(qsizetype count)
{
    if (m_failed || count < 0 || count > m_bytes.size() - m_at) {
        m_failed = true;
        return std::nullopt;
    }
    const QByteArrayView taken = m_bytes.sliced(m_at, count);
    m_at += count;
    return taken;
}

std::optional<quint32> SshWireReader::uint32()
{
    const std::optional<QByteArrayView> bytes = take(4);
    if (!bytes)
        return std::nullopt;
    return qFromBigEndian<quint32>(bytes->data());
}

std::optional<quint64> SshWireReader::uint64()
{
    const std::optional<QByteArrayView> bytes = take(8);
    if (!bytes)
        return std::nullopt;
    return qFromBigEndian<quint64>(bytes->data());
}

std::optional<QByteArray> SshWireReader::string()
{
    const std::optional<quint32> length = uint32();
    // A length prefix larger than what is left fails before take() is asked: 00 00 00 05 followed
    // by two bytes wants 5 of 2.
    if (!length || *length > quint32(m_bytes.size() - m_at)) {
        m_failed = true;
        return std::nullopt;
    }
    return take(qsizetype(*length))->toByteArray();
}

void appendSshUint32(QByteArray& bytes, quint32 value)
{
    const char encoded[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    bytes.append(encoded, 4);
}

void appendSshString(QByteArray& bytes, QByteArrayView text)
{
    appendSshUint32(bytes, quint32(text.size()));
    bytes.append(text);
}

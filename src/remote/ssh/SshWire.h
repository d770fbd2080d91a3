#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

// Reads the SSH wire encoding (RFC 4251 section 5): big-endian integers and
// length-prefixed strings. A read past the end yields nullopt and leaves the
// reader failed, so a run of reads can be checked once at the end.
class SshWireReader {
public:
    explicit SshWireReader(QByteArrayView bytes) : m_bytes(bytes) {}

    std::optional<quint32> uint32();
    std::optional<quint64> uint64();
    // A string's contents; an mpint reads the same way (its bytes as sent).
    std::optional<QByteArray> string();

    // Where the next read starts, and whether every read so far succeeded.
    qsizetype position() const { return m_at; }
    bool ok() const { return !m_failed; }
    bool atEnd() const { return m_at == m_bytes.size(); }

private:
    std::optional<QByteArrayView> take(qsizetype count);

    QByteArrayView m_bytes;
    qsizetype m_at = 0;
    bool m_failed = false;
};

// The SSH wire encoding of a uint32 and of a string, appended to bytes.
void appendSshUint32(QByteArray& bytes, quint32 value);
void appendSshString(QByteArray& bytes, QByteArrayView text);

#pragma once

#include "model/APIFailure.h"

#include <QString>

// The engine's own failures. Their messages are Chinese and name what
// failed; a library's or server's own text follows in parentheses.

// The connection is gone: closed by the user, dropped by the network or the
// server, or closed after the server broke the protocol.
class ConnectionLost : public APIFailure {
public:
    explicit ConnectionLost(const QString& reason = QString());
};

// An SFTP request answered with an error status.
class SftpStatusError : public APIFailure {
public:
    // action: what was attempted, e.g. "删除"; path: what it was done to.
    SftpStatusError(const QString& action, const QString& path, quint32 code, const QString& serverText);
    quint32 code() const noexcept { return m_code; }

private:
    quint32 m_code;
};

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

// The SFTP channel a request ran on was closed by the server while the
// connection stays: what ran there fails, later work takes the channels left.
class ChannelClosed : public APIFailure {
public:
    ChannelClosed();
};

// The session had no connection to run an operation on: "还没有连接".
class NotConnected : public APIFailure {
public:
    NotConnected();
};

// A copy continued from an earlier attempt's partial file that did not come
// out as its source: by size, or by the server's hash (what differed is the
// detail). Its partial file is not worth going on from.
class ResumedFileMismatch : public APIFailure {
public:
    // action: "上传" or "下载"; path: the file the user chose.
    ResumedFileMismatch(const QString& action, const QString& path, const QString& detail);
};

// A write the server refused, with too little free where it said only
// "failure", as OpenSSH's server does for a full disk: statvfs@openssh.com
// told what was free.
class ServerDiskFull : public APIFailure {
public:
    // action: "写入" or "关闭"; free: what the disk has left; needed: what the copy had still to write.
    ServerDiskFull(const QString& action, const QString& path, qint64 free, qint64 needed);
};

// An SFTP request answered with an error status. A "failure" (4) whose
// server text is a well-known English reason ("Directory is not empty")
// reads as that reason's own code; code() is the server's.
class SftpStatusError : public APIFailure {
public:
    // action: what was attempted, e.g. "删除"; path: what it was done to.
    SftpStatusError(const QString& action, const QString& path, quint32 code, const QString& serverText);
    quint32 code() const noexcept { return m_code; }
    const QString& action() const noexcept { return m_action; }
    // A "failure" (4) that says no more: its server text names no known reason.
    bool saysNoReason() const;
    // The same failure told of path: what the user chose where the request
    // named a hidden temporary file.
    SftpStatusError about(const QString& path) const;

private:
    QString m_action;
    quint32 m_code;
    QString m_serverText;
};

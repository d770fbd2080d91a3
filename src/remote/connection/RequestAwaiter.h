#pragma once

#include "remote/sftp/SftpCodec.h"

#include <QByteArray>
#include <coroutine>
#include <exception>
#include <optional>

class Connection;

// co_await connection.request(...): one request, resumed with its reply.
// Not for READ requests: a data reply does not outlive its dispatch.
class RequestAwaiter {
public:
    RequestAwaiter(Connection& connection, sftp::PacketType type, quint32 id, QByteArray packet);
    bool await_ready();
    bool await_suspend(std::coroutine_handle<> handle);
    sftp::Reply await_resume();

private:
    Connection& m_connection;
    sftp::PacketType m_type;
    quint32 m_id;
    QByteArray m_packet;
    std::optional<sftp::Reply> m_reply;
    std::exception_ptr m_error;
};

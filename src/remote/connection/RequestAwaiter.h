#pragma once

#include "remote/connection/SentRequest.h"
#include "remote/connection/Task.h"
#include "remote/sftp/SftpReplies.h"

#include <QByteArray>
#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>

class Connection;

// co_await connection.request(...): one request, sent when awaited and
// resumed with its reply. It goes on the command lane when the awaiting task
// is on it. Not for READ requests: a data reply does not outlive its
// dispatch.
class RequestAwaiter {
public:
    RequestAwaiter(Connection& connection, sftp::PacketType type, quint32 id, QByteArray packet);
    bool await_ready();
    template <typename Promise> bool await_suspend(std::coroutine_handle<Promise> handle)
    {
        if constexpr (std::is_base_of_v<task_detail::PromiseBase, Promise>)
            return send(handle, handle.promise().lane);
        else
            return send(handle, 0);
    }
    sftp::Reply await_resume();

private:
    bool send(std::coroutine_handle<> handle, int lane);

    Connection& m_connection;
    sftp::PacketType m_type;
    quint32 m_id;
    QByteArray m_packet;
    std::optional<SentRequest> m_sent;
    std::exception_ptr m_error; // the connection had already failed
};

// co_await connection.send(...): one request, sent at once on the awaiting
// task's lane without suspending it; the SentRequest given is awaited later,
// or dropped together with its reply. Lets a task on any lane keep several
// requests in flight.
class SendAwaiter {
public:
    SendAwaiter(Connection& connection, sftp::PacketType type, quint32 id, QByteArray packet);
    bool await_ready() const noexcept { return false; }
    template <typename Promise> bool await_suspend(std::coroutine_handle<Promise> handle)
    {
        if constexpr (std::is_base_of_v<task_detail::PromiseBase, Promise>)
            send(handle.promise().lane);
        else
            send(0);
        return false;
    }
    SentRequest await_resume() { return std::move(*m_sent); }

private:
    void send(int lane);

    Connection& m_connection;
    sftp::PacketType m_type;
    quint32 m_id;
    QByteArray m_packet;
    std::optional<SentRequest> m_sent;
};

#pragma once

#include "remote/sftp/SftpReplies.h"

#include <QByteArray>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>

class Connection;
class RequestTable;

// A request sent when it is made; co_await gives its reply. Lets one task
// keep several requests in flight (a file's STAT and OPEN together, a
// listing's READDIRs). A reply that comes after the task has stopped
// waiting is dropped. Not for READ requests: a data reply does not outlive
// its dispatch.
class SentRequest {
public:
    // Sends packet on table; table is null where the task's command lane was
    // lost, and the request fails with that.
    SentRequest(Connection& connection, RequestTable* table, sftp::PacketType type, quint32 id,
                QByteArray packet);

    bool await_ready() const noexcept { return m_state->answered(); }
    bool await_suspend(std::coroutine_handle<> handle)
    {
        if (m_state->answered())
            return false;
        m_state->waiter = handle;
        return true;
    }
    sftp::Reply await_resume();

private:
    // Shared with the reply handler, which may outlive the request.
    struct State {
        std::optional<sftp::Reply> reply;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
        bool answered() const { return reply || error; }
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

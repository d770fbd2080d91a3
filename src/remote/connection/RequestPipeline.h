#pragma once

#include "remote/connection/Task.h"
#include "remote/sftp/SftpCodec.h"

#include <QByteArray>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class Connection;

// Requests of one kind kept in flight ahead of their use: co_await next()
// tops up to depth requests, then gives the reply to the oldest one. Servers
// process the requests on one handle in the order they arrive, so a series
// such as READDIR continues where the previous request left off, without a
// round trip between them. Replies that arrive after the caller has stopped
// waiting are dropped. Like RequestAwaiter, the requests follow the awaiting
// task's lane; not for READ requests (a data reply does not outlive its
// dispatch).
class RequestPipeline {
public:
    using Build = std::function<QByteArray(quint32 id)>;
    RequestPipeline(Connection& connection, sftp::PacketType type, Build build, int depth);

    class NextAwaiter {
    public:
        explicit NextAwaiter(RequestPipeline& pipeline) : m_pipeline(pipeline) {}
        bool await_ready() const noexcept { return false; }
        template <typename Promise> bool await_suspend(std::coroutine_handle<Promise> handle)
        {
            if constexpr (std::is_base_of_v<task_detail::PromiseBase, Promise>)
                return m_pipeline.suspend(handle, handle.promise().commandLane);
            else
                return m_pipeline.suspend(handle, false);
        }
        sftp::Reply await_resume() { return m_pipeline.takeOldest(); }

    private:
        RequestPipeline& m_pipeline;
    };
    NextAwaiter next() { return NextAwaiter(*this); }

    // Sends no more requests; those in flight still answer next().
    void stop() { m_stopped = true; }
    // True while next() has a reply to give: requests in flight, or more to send.
    bool pending() const { return !m_state->slots.empty() || !m_stopped; }

private:
    struct Slot {
        std::optional<sftp::Reply> reply;
        std::exception_ptr error;
    };
    // Shared with the reply handlers, which may outlive the pipeline.
    struct State {
        std::deque<Slot> slots; // oldest first
        quint64 firstSequence = 0;
        std::coroutine_handle<> waiter;
    };

    bool suspend(std::coroutine_handle<> handle, bool commandLane);
    void topUp(bool commandLane);
    sftp::Reply takeOldest();

    Connection& m_connection;
    sftp::PacketType m_type;
    Build m_build;
    int m_depth;
    bool m_stopped = false;
    std::exception_ptr m_error;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

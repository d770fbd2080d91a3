#pragma once

#include "remote/connection/SentRequest.h"
#include "remote/connection/Task.h"
#include "remote/sftp/SftpReplies.h"

#include <QByteArray>
#include <coroutine>
#include <deque>
#include <functional>
#include <optional>
#include <type_traits>

class Connection;

// Requests of one kind kept in flight ahead of their use: co_await next()
// tops up to depth requests, then gives the reply to the oldest one. Servers
// process the requests on one handle in the order they arrive, so a series
// such as READDIR continues where the previous request left off, without a
// round trip between them. The requests follow the awaiting task's lane.
class RequestPipeline {
public:
    using Build = std::function<QByteArray(quint32 id)>;
    // build is called once per request, in order; with a limit, at most
    // that many requests are sent.
    RequestPipeline(Connection& connection, sftp::PacketType type, Build build, int depth,
                    std::optional<qsizetype> limit = std::nullopt);

    class NextAwaiter {
    public:
        explicit NextAwaiter(RequestPipeline& pipeline) : m_pipeline(pipeline) {}
        bool await_ready() const noexcept { return false; }
        template <typename Promise> bool await_suspend(std::coroutine_handle<Promise> handle)
        {
            if constexpr (std::is_base_of_v<task_detail::PromiseBase, Promise>)
                m_pipeline.topUp(handle.promise().lane);
            else
                m_pipeline.topUp(false);
            return m_pipeline.m_sent.front().await_suspend(handle);
        }
        sftp::Reply await_resume() { return m_pipeline.takeOldest(); }

    private:
        RequestPipeline& m_pipeline;
    };
    // Only while a reply is due: within the limit, or without one. Requests
    // still in flight when the pipeline ends are not waited for; their
    // replies are dropped.
    NextAwaiter next() { return NextAwaiter(*this); }
    // Sends no more requests; next() still gives the replies of those in flight.
    void stop() { m_stopped = true; }
    bool inFlight() const { return !m_sent.empty(); }

private:
    void topUp(int lane);
    sftp::Reply takeOldest();

    Connection& m_connection;
    sftp::PacketType m_type;
    Build m_build;
    int m_depth;
    std::optional<qsizetype> m_limit;
    qsizetype m_made = 0;
    bool m_stopped = false;
    std::deque<SentRequest> m_sent; // oldest first
};

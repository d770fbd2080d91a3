#pragma once

#include "remote/connection/Connection.h"
#include "remote/connection/Task.h"
#include "remote/connection/TransferScheduler.h"

#include <coroutine>

// co_await takeCommandLane(connection): true, and the awaiting task's
// requests go on the command lane, while that lane is open; false where the
// server refused it. Never suspends.
class CommandLaneAwaiter {
public:
    explicit CommandLaneAwaiter(Connection& connection) : m_connection(connection) {}
    bool await_ready() const noexcept { return false; }
    // Never suspends: marks the awaiting task's lane.
    template <typename Promise> bool await_suspend(std::coroutine_handle<Promise> handle)
    {
        m_lane = &handle.promise().lane;
        return false;
    }
    bool await_resume()
    {
        const bool ready = m_connection.laneReady();
        if (ready)
            *m_lane = SftpChannels::commandLane;
        return ready;
    }

private:
    Connection& m_connection;
    int* m_lane = nullptr;
};

inline CommandLaneAwaiter takeCommandLane(Connection& connection)
{
    return CommandLaneAwaiter(connection);
}

// Runs task as a command: on the command lane, or where the server refused
// it, on the first channel as an urgent command (see
// TransferScheduler::Urgency).
template <typename T> Task<T> urgently(Connection& connection, Task<T> task)
{
    if (co_await takeCommandLane(connection))
        co_return co_await task;
    const TransferScheduler::Urgency urgency(connection.scheduler());
    co_return co_await task;
}

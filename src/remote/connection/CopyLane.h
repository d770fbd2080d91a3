#pragma once

#include "remote/connection/Connection.h"

#include <coroutine>
#include <utility>

// The lane a copy runs on, counted as the connection's while held (see
// CopyLanes).
class CopyLane {
public:
    CopyLane(Connection& connection, int lane) : m_connection(&connection), m_lane(lane) {}
    CopyLane(CopyLane&& other) noexcept
        : m_connection(std::exchange(other.m_connection, nullptr)), m_lane(other.m_lane)
    {
    }
    CopyLane& operator=(CopyLane&&) = delete;
    CopyLane(const CopyLane&) = delete;
    ~CopyLane()
    {
        if (m_connection)
            m_connection->copyLanes().leave(m_lane);
    }
    int lane() const { return m_lane; }

private:
    Connection* m_connection;
    int m_lane;
};

// co_await takeCopyLane(connection): the copy lane with the fewest copies
// now, which the awaiting task's requests then take. Never suspends.
class CopyLaneAwaiter {
public:
    explicit CopyLaneAwaiter(Connection& connection) : m_connection(connection) {}
    bool await_ready() const noexcept { return false; }
    template <typename Promise> bool await_suspend(std::coroutine_handle<Promise> handle)
    {
        m_lane = m_connection.copyLanes().take();
        handle.promise().lane = m_lane;
        return false;
    }
    CopyLane await_resume() { return CopyLane(m_connection, m_lane); }

private:
    Connection& m_connection;
    int m_lane = 0;
};

inline CopyLaneAwaiter takeCopyLane(Connection& connection)
{
    return CopyLaneAwaiter(connection);
}

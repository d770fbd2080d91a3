#pragma once

#include "remote/connection/EventLoop.h"
#include "remote/connection/RequestAwaiter.h"
#include "remote/connection/SentRequest.h"
#include "remote/connection/Task.h"
#include "remote/connection/TransferScheduler.h"
#include "remote/sftp/RequestTable.h"
#include "remote/ssh/SshTransport.h"

#include <atomic>
#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <vector>

class LaneAwaiter;

// The connection's life cycle, on its I/O thread: connecting, then a loop
// over the SSH socket and the event loop's wake-up descriptor until it is
// closed and idle. Operations run there as coroutines and never block it.
// Copies use the first SFTP channel; listings and folder commands use a
// second one, the command lane, opened with the first, so that they never
// wait behind bulk data the server has queued on the first. A server that
// refuses the second channel gets every request on the first.
// Members marked "I/O thread only" must be called on that thread.
class Connection final {
public:
    explicit Connection(ConnectOptions options);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // ---- any thread
    void post(EventLoop::Job job) { m_loop.post(std::move(job)); }
    // Closes at once (running operations fail) or once no operation runs.
    // closed, if given, runs when the connection is closed.
    void requestClose(bool now, std::function<void()> closed = {});
    // The owner is gone or the user gave up: ask the user nothing more, and
    // end a connect under way before it sends any credential.
    void abandon();
    bool isConnecting() const { return m_connecting; }
    bool hasFinished() const { return m_loop.hasFinished(); }
    // The I/O thread's body: connect, then loop until closed and idle.
    void main();

    // ---- I/O thread only
    bool isOpen() const { return m_state == State::Open; }
    // What the user is to be told about the connection made (see SshTransport).
    QString connectNotice() const { return m_transport.notice(); }
    // Why requests fail: set whenever the connection is not open.
    std::exception_ptr failure() const;
    // Ends the connection: every waiting request fails with why.
    void closeNow(const std::exception_ptr& why);
    // ended(why) runs as the connection ends, however it ends, before any
    // waiting request fails.
    void whenEnding(std::function<void(const std::exception_ptr& why)> ended)
    {
        m_endingCallbacks.push_back(std::move(ended));
    }

    RequestTable& requests() { return m_requests; }
    const TransferLimits& limits() const { return m_requests.limits(); }
    TransferScheduler& scheduler() { return m_scheduler; }
    void defer(std::function<void()> fn) { m_loop.defer(std::move(fn)); }

    // Where a request of a task goes (see RequestAwaiter): the lane's
    // table for a task on the command lane, null if the lane was lost since.
    RequestTable* requestsFor(bool commandLane)
    {
        if (!commandLane)
            return &m_requests;
        return m_lane == LaneState::Ready ? &m_laneRequests : nullptr;
    }
    std::exception_ptr laneFailure() const;
    // co_await commandLane(): true, and the awaiting task's requests go
    // there, while the lane is open; false where the server refused it.
    LaneAwaiter commandLane();
    bool laneReady() const { return m_lane == LaneState::Ready; }

    // co_await request(type, build): build(id) makes the packet.
    template <typename Build> RequestAwaiter request(sftp::PacketType type, Build build)
    {
        const quint32 id = m_requests.nextId();
        return RequestAwaiter(*this, type, id, build(id));
    }

    // co_await send(type, build): the request goes out now, on the awaiting
    // task's lane; its reply is awaited later (see SendAwaiter).
    template <typename Build> SendAwaiter send(sftp::PacketType type, Build build)
    {
        const quint32 id = m_requests.nextId();
        return SendAwaiter(*this, type, id, build(id));
    }

    // A request sent now on the first channel, the copies' (see SentRequest).
    template <typename Build> SentRequest sendForCopy(sftp::PacketType type, Build build)
    {
        const quint32 id = m_requests.nextId();
        return SentRequest(*this, &m_requests, type, id, build(id));
    }

    // Counts operations, so that a close when idle waits for them.
    void operationStarted() { ++m_activeOps; }
    void operationEnded() { --m_activeOps; }

private:
    enum class State { Connecting, Open, Dead };
    enum class LaneState { Ready, Refused };

    void connectNow();
    void loop();
    void checkHealth();
    // Ends a connection whose server has left requests unanswered too long;
    // asks an idle one something now and then so that a dead peer shows.
    void checkSilence();
    bool tryFinish();
    void waitForWork();
    // Opens the lane while connecting (blocking, as the first channel).
    void openLane();
    // Sends the lane's requests; ends a lane whose channel failed.
    void driveLane();
    // Gives the round trips measured on the channels to the scheduler.
    void measure();

    ConnectOptions m_options;
    EventLoop m_loop;
    SshTransport m_transport;
    RequestTable m_requests;
    RequestTable m_laneRequests;
    TransferScheduler m_scheduler;
    std::atomic<bool> m_connecting{true};
    std::atomic<bool> m_abandoned{false};

    // I/O thread only.
    State m_state = State::Connecting;
    std::exception_ptr m_failure;
    bool m_closeWhenIdle = false;
    std::vector<std::function<void()>> m_closedCallbacks;
    std::vector<std::function<void(const std::exception_ptr&)>> m_endingCallbacks;
    int m_activeOps = 0;
    LaneState m_lane = LaneState::Refused;
    // Since when the server has said nothing while a request waited.
    std::chrono::steady_clock::time_point m_silentSince = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_lastHeard = std::chrono::steady_clock::now();
};

// co_await connection.commandLane(): see there. The awaiting task's
// requests take the lane when it answers true.
class LaneAwaiter {
public:
    explicit LaneAwaiter(Connection& connection) : m_connection(connection) {}
    bool await_ready() const noexcept { return false; }
    // Never suspends: marks the awaiting task's lane.
    template <typename Promise> bool await_suspend(std::coroutine_handle<Promise> handle)
    {
        m_onLane = &handle.promise().commandLane;
        return false;
    }
    bool await_resume()
    {
        const bool ready = m_connection.laneReady();
        *m_onLane = *m_onLane || ready;
        return ready;
    }

private:
    Connection& m_connection;
    bool* m_onLane = nullptr;
};

inline LaneAwaiter Connection::commandLane()
{
    return LaneAwaiter(*this);
}

// Runs task as a command: on the command lane, or where the server refused
// it, on the first channel as an urgent command (see
// TransferScheduler::Urgency).
template <typename T> Task<T> urgently(Connection& connection, Task<T> task)
{
    if (co_await connection.commandLane())
        co_return co_await task;
    const TransferScheduler::Urgency urgency(connection.scheduler());
    co_return co_await task;
}

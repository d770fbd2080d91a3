#pragma once

#include "remote/connection/EventLoop.h"
#include "remote/connection/RequestAwaiter.h"
#include "remote/connection/Task.h"
#include "remote/connection/TransferScheduler.h"
#include "remote/sftp/RequestTable.h"
#include "remote/ssh/SshTransport.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <vector>

// One SFTP connection's life on its I/O thread: connecting, then a loop
// over the SSH socket and the event loop's wake-up descriptor until it is
// closed and idle. Operations run there as coroutines and never block it.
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
    // The owner is gone: ask the user nothing more.
    void abandon() { m_abandoned = true; }
    bool isConnecting() const { return m_connecting; }
    bool hasFinished() const { return m_loop.hasFinished(); }
    // The I/O thread's body: connect, then loop until closed and idle.
    void main();

    // ---- I/O thread only
    bool isOpen() const { return m_state == State::Open; }
    // Why requests fail: set whenever the connection is not open.
    std::exception_ptr failure() const;
    // Ends the connection: every waiting request fails with why.
    void closeNow(const std::exception_ptr& why);

    RequestTable& requests() { return m_requests; }
    const TransferLimits& limits() const { return m_requests.limits(); }
    TransferScheduler& scheduler() { return m_scheduler; }
    void defer(std::function<void()> fn) { m_loop.defer(std::move(fn)); }

    // co_await request(type, build): build(id) makes the packet.
    template <typename Build> RequestAwaiter request(sftp::PacketType type, Build build)
    {
        const quint32 id = m_requests.nextId();
        return RequestAwaiter(*this, type, id, build(id));
    }

    // Counts operations, so that a close when idle waits for them.
    void operationStarted() { ++m_activeOps; }
    void operationEnded() { --m_activeOps; }

private:
    enum class State { Connecting, Open, Dead };

    void connectNow();
    void loop();
    void checkHealth();
    // Ends a connection whose server has left requests unanswered too long;
    // asks an idle one something now and then so that a dead peer shows.
    void checkSilence();
    bool tryFinish();
    void waitForWork();

    ConnectOptions m_options;
    EventLoop m_loop;
    SshTransport m_transport;
    RequestTable m_requests;
    TransferScheduler m_scheduler;
    std::atomic<bool> m_connecting{true};
    std::atomic<bool> m_abandoned{false};

    // I/O thread only.
    State m_state = State::Connecting;
    std::exception_ptr m_failure;
    bool m_closeWhenIdle = false;
    std::vector<std::function<void()>> m_closedCallbacks;
    int m_activeOps = 0;
    // Since when the server has said nothing while a request waited.
    std::chrono::steady_clock::time_point m_silentSince = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_lastHeard = std::chrono::steady_clock::now();
};

// Runs task as an urgent command (see TransferScheduler::Urgency).
template <typename T> Task<T> urgently(Connection& connection, Task<T> task)
{
    const TransferScheduler::Urgency urgency(connection.scheduler());
    co_return co_await task;
}

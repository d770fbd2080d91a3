#pragma once

#include "remote/connection/AsyncSemaphore.h"
#include "remote/connection/DiskPool.h"
#include "remote/connection/Task.h"
#include "remote/sftp/RequestTable.h"
#include "remote/ssh/SshTransport.h"

#include <QPromise>
#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// A pipelined copy that issues its requests when asked, so that all copies
// of a connection take turns within the shared budget.
class TransferPump {
public:
    virtual ~TransferPump() = default;
    // Issues one more request if the copy and the budget allow; true if it did.
    virtual bool issueOne() = 0;
    // The connection has ended: the copy fails with why, also when it has
    // nothing in flight that would tell it.
    virtual void connectionEnded(const std::exception_ptr& why) = 0;
};

class ConnectionCore;

// co_await core.call(...): one request, resumed with its reply. Not for
// READ requests: a data reply does not outlive its dispatch.
class CallAwaiter {
public:
    CallAwaiter(ConnectionCore& core, sftp::PacketType type, quint32 id, QByteArray packet);
    bool await_ready();
    bool await_suspend(std::coroutine_handle<> handle);
    sftp::Reply await_resume();

private:
    ConnectionCore& m_core;
    sftp::PacketType m_type;
    quint32 m_id;
    QByteArray m_packet;
    std::optional<sftp::Reply> m_reply;
    std::exception_ptr m_error;
};

// co_await core.onDisk(work): work runs on a disk thread, the coroutine
// resumes on the I/O thread with its result.
template <typename R> class DiskAwaiter {
public:
    DiskAwaiter(ConnectionCore& core, std::function<R()> work) : m_core(core), m_work(std::move(work)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    R await_resume()
    {
        if (m_error)
            std::rethrow_exception(m_error);
        return std::move(*m_result);
    }

private:
    ConnectionCore& m_core;
    std::function<R()> m_work;
    std::optional<R> m_result;
    std::exception_ptr m_error;
};

// The I/O-thread side of one connection: connects, then runs an event loop
// over the SSH socket and a wake-up descriptor through which other threads
// post work. Everything below "I/O thread only" must be called on that
// thread; operations run there as coroutines and never block it.
class ConnectionCore final {
public:
    // Runs on the I/O thread with core set, or, once the loop has ended, on
    // the posting thread with core null and ended giving the reason.
    using Job = std::function<void(ConnectionCore* core, const std::exception_ptr& ended)>;

    explicit ConnectionCore(ConnectOptions options);
    ~ConnectionCore();
    ConnectionCore(const ConnectionCore&) = delete;
    ConnectionCore& operator=(const ConnectionCore&) = delete;

    // ---- any thread
    void post(Job job);
    // Closes at once (running operations fail) or once no operation runs.
    // closed, if given, runs when the connection is closed.
    void requestClose(bool now, std::function<void()> closed = {});
    // The owner is gone: ask the user nothing more.
    void abandon() { m_abandoned = true; }
    bool isConnecting() const { return m_connecting; }
    bool hasFinished() const;
    // The I/O thread's body: connect, then loop until closed and idle.
    void main();

    // ---- I/O thread only
    bool isOpen() const { return m_state == State::Open; }
    // Why requests fail: set whenever the connection is not open.
    std::exception_ptr failure() const;
    RequestTable& client() { return m_client; }
    const TransferLimits& limits() const { return m_client.limits(); }
    // Ends the connection: every waiting request fails with why.
    void closeNow(const std::exception_ptr& why);

    // Runs fn later on this thread, outside any libssh callback.
    void defer(std::function<void()> fn) { m_deferred.push_back(std::move(fn)); }
    // work on a disk thread, then done here.
    void startDisk(std::function<void()> work, std::function<void()> done);
    template <typename R> DiskAwaiter<R> onDisk(std::function<R()> work)
    {
        return DiskAwaiter<R>(*this, std::move(work));
    }
    // co_await request(type, build): build(id) makes the packet.
    template <typename Build> CallAwaiter request(sftp::PacketType type, Build build)
    {
        const quint32 id = m_client.nextId();
        return CallAwaiter(*this, type, id, build(id));
    }

    // Bytes in flight shared by all copies of this connection.
    bool takeBudget(qint64 bytes);
    void giveBudget(qint64 bytes) { m_budget += bytes; }

    void addPump(TransferPump* pump);
    void removePump(TransferPump* pump);

    // Held by a listing or folder command while it runs: copies then issue
    // no new requests. The server answers in order, so the command waits
    // only behind what was already sent, once, instead of behind a full
    // pipeline at every step.
    class Urgency {
    public:
        explicit Urgency(ConnectionCore& core) : m_core(&core) { ++m_core->m_urgent; }
        Urgency(Urgency&& other) noexcept : m_core(std::exchange(other.m_core, nullptr)) {}
        Urgency& operator=(Urgency&&) = delete;
        ~Urgency()
        {
            if (m_core)
                --m_core->m_urgent;
        }

    private:
        ConnectionCore* m_core;
    };
    // Units: running copies, and open remote handles.
    AsyncSemaphore& transferSlots() { return m_transferSlots; }
    AsyncSemaphore& handleSlots() { return m_handleSlots; }

    // Runs task as an operation whose outcome goes to promise.
    template <typename T> void start(Task<T> task, std::shared_ptr<QPromise<T>> promise);

private:
    enum class State { Connecting, Open, Dead };

    void connectNow();
    void loop();
    void runJobs();
    void runDeferred();
    void checkHealth();
    void driveTransfers();
    bool tryFinish();
    void waitForWork();
    void drainWake();
    void operationEnded() { --m_activeOps; }

    ConnectOptions m_options;
    SshTransport m_transport;
    RequestTable m_client;
    DiskPool m_disk;
    AsyncSemaphore m_transferSlots;
    AsyncSemaphore m_handleSlots;
    int m_wakeFd = -1;

    // Shared with posting threads.
    mutable std::mutex m_mutex;
    std::vector<Job> m_jobs;
    bool m_wakeSignalled = false;
    bool m_woken = false; // I/O thread only: the wake-up descriptor fired
    bool m_finished = false;
    std::exception_ptr m_endReason;
    std::atomic<bool> m_connecting{true};
    std::atomic<bool> m_abandoned{false};

    // I/O thread only.
    State m_state = State::Connecting;
    std::exception_ptr m_failure;
    bool m_closeWhenIdle = false;
    std::vector<std::function<void()>> m_closedCallbacks;
    std::vector<std::function<void()>> m_deferred;
    std::vector<TransferPump*> m_pumps;
    size_t m_pumpCursor = 0;
    qint64 m_budget;
    int m_activeOps = 0;
    int m_diskJobs = 0;
    int m_urgent = 0;
};

// Runs task as an urgent command (see ConnectionCore::Urgency).
template <typename T> Task<T> urgently(ConnectionCore& core, Task<T> task)
{
    const ConnectionCore::Urgency urgency(core);
    co_return co_await task;
}

template <typename R> void DiskAwaiter<R>::await_suspend(std::coroutine_handle<> handle)
{
    m_core.startDisk(
        [this] {
            try {
                m_result.emplace(m_work());
            } catch (...) {
                m_error = std::current_exception();
            }
        },
        [handle] { handle.resume(); });
}

template <typename T> void ConnectionCore::start(Task<T> task, std::shared_ptr<QPromise<T>> promise)
{
    ++m_activeOps;
    // The promise is settled from the top of the loop, never from inside
    // libssh, so that continuations attached without a context are safe.
    auto fail = [this, promise](std::exception_ptr error) {
        defer([this, promise, error] {
            promise->setException(error);
            promise->finish();
            operationEnded();
        });
    };
    if constexpr (std::is_void_v<T>) {
        startTask(
            std::move(task),
            [this, promise] {
                defer([this, promise] {
                    promise->finish();
                    operationEnded();
                });
            },
            fail);
    } else {
        startTask(
            std::move(task),
            [this, promise](T value) {
                defer([this, promise, value = std::move(value)]() mutable {
                    promise->addResult(std::move(value));
                    promise->finish();
                    operationEnded();
                });
            },
            fail);
    }
}

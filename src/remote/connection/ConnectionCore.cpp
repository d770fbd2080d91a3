#include "remote/connection/ConnectionCore.h"

#include "remote/sftp/SftpErrors.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// Bytes in flight over one connection, shared by all of its copies: enough
// to keep a fast link busy (on loopback 2 MiB already are), small enough
// that a command sent meanwhile waits at most ~20 ms behind them.
constexpr qint64 transferBudget = 8 * 1024 * 1024;
constexpr int diskThreads = 2;
// Handles kept free of copies for listings and folder commands.
constexpr int reservedHandles = 2;

} // namespace

CallAwaiter::CallAwaiter(ConnectionCore& core, sftp::PacketType type, quint32 id, QByteArray packet)
    : m_core(core), m_type(type), m_id(id), m_packet(std::move(packet))
{
}

bool CallAwaiter::await_ready()
{
    if (m_core.isOpen())
        return false;
    m_error = m_core.failure();
    return true;
}

bool CallAwaiter::await_suspend(std::coroutine_handle<> handle)
{
    const bool sent =
        m_core.client().send(m_type, m_id, std::move(m_packet),
                             [this, handle](const sftp::Reply* reply, const std::exception_ptr& error) {
                                 if (reply)
                                     m_reply = *reply;
                                 else
                                     m_error = error;
                                 handle.resume();
                             });
    if (!sent)
        m_error = m_core.failure();
    return sent;
}

sftp::Reply CallAwaiter::await_resume()
{
    if (m_error)
        std::rethrow_exception(m_error);
    return std::move(*m_reply);
}

ConnectionCore::ConnectionCore(ConnectOptions options)
    : m_options(std::move(options)), m_client(m_transport), m_disk(diskThreads),
      m_transferSlots(1, [this](std::function<void()> fn) { defer(std::move(fn)); }),
      m_handleSlots(1, [this](std::function<void()> fn) { defer(std::move(fn)); }),
      m_wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), m_budget(transferBudget)
{
    // The user may have gone by the time the server's key needs an answer.
    if (HostKeyQuestion question = std::move(m_options.hostKeys.question)) {
        m_options.hostKeys.question = [this, question](const HostKeyInfo& key) {
            return !m_abandoned && question(key);
        };
    }
}

ConnectionCore::~ConnectionCore()
{
    m_transport.close();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void ConnectionCore::post(Job job)
{
    std::unique_lock lock(m_mutex);
    if (m_finished) {
        const std::exception_ptr reason = m_endReason;
        lock.unlock();
        job(nullptr, reason);
        return;
    }
    m_jobs.push_back(std::move(job));
    if (!m_wakeSignalled) {
        m_wakeSignalled = true;
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    }
}

void ConnectionCore::requestClose(bool now, std::function<void()> closed)
{
    post([now, closed = std::move(closed)](ConnectionCore* core, const std::exception_ptr&) {
        if (!core) {
            if (closed)
                closed();
            return;
        }
        if (closed)
            core->m_closedCallbacks.push_back(closed);
        if (now)
            core->closeNow(std::make_exception_ptr(ConnectionLost()));
        else
            core->m_closeWhenIdle = true;
    });
}

bool ConnectionCore::hasFinished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

std::exception_ptr ConnectionCore::failure() const
{
    return m_failure ? m_failure : std::make_exception_ptr(ConnectionLost());
}

void ConnectionCore::main()
{
    connectNow();
    loop();
}

void ConnectionCore::connectNow()
{
    try {
        if (m_wakeFd < 0)
            throw APIFailure(QStringLiteral("无法创建事件描述符"));
        m_transport.open(m_options);
        m_client.handshake();
        m_transport.startEvents([this](QByteArrayView bytes) { return m_client.received(bytes); }, m_wakeFd,
                                [this] { drainWake(); });
        const int handles = m_client.limits().maxHandles;
        m_handleSlots.setCount(handles);
        m_transferSlots.setCount(std::max(1, handles - reservedHandles));
        m_state = State::Open;
    } catch (...) {
        m_failure = std::current_exception();
        m_state = State::Dead;
        m_transport.close();
        m_transferSlots.fail(m_failure);
        m_handleSlots.fail(m_failure);
    }
    m_options.password.clear();
    m_connecting = false;
}

void ConnectionCore::loop()
{
    while (true) {
        runJobs();
        // Work done here may queue more work; block only once none is left.
        do {
            runDeferred();
            checkHealth();
            if (isOpen()) {
                driveTransfers();
                m_client.flush();
                // Writing also reads: the connection may have ended in there.
                checkHealth();
            }
        } while (!m_deferred.empty());
        if (tryFinish())
            return;
        waitForWork();
    }
}

void ConnectionCore::runJobs()
{
    std::vector<Job> jobs;
    {
        std::lock_guard lock(m_mutex);
        jobs.swap(m_jobs);
    }
    for (Job& job : jobs)
        job(this, nullptr);
}

void ConnectionCore::runDeferred()
{
    while (!m_deferred.empty()) {
        std::vector<std::function<void()>> batch;
        batch.swap(m_deferred);
        for (auto& fn : batch)
            fn();
    }
}

void ConnectionCore::checkHealth()
{
    if (m_state == State::Open) {
        if (const std::exception_ptr broken = m_client.failure())
            closeNow(broken);
        else if (!m_transport.isOpen())
            closeNow(std::make_exception_ptr(ConnectionLost(m_transport.lastError())));
        else if (m_closeWhenIdle && m_activeOps == 0)
            closeNow(std::make_exception_ptr(ConnectionLost()));
    }
    if (m_state == State::Dead)
        m_transport.close();
    if (m_state == State::Dead && !m_closedCallbacks.empty()) {
        auto callbacks = std::move(m_closedCallbacks);
        m_closedCallbacks.clear();
        for (auto& callback : callbacks)
            callback();
    }
}

void ConnectionCore::closeNow(const std::exception_ptr& why)
{
    if (m_state == State::Dead)
        return;
    m_state = State::Dead;
    m_failure = why;
    m_client.failAll(why);
    m_transferSlots.fail(why);
    m_handleSlots.fail(why);
    for (TransferPump* pump : std::vector<TransferPump*>(m_pumps))
        pump->connectionEnded(why);
    // The transport itself closes at the top of the loop: this may run
    // inside one of libssh's callbacks.
}

bool ConnectionCore::tryFinish()
{
    if (m_state != State::Dead || m_activeOps > 0 || m_diskJobs > 0 || !m_deferred.empty() ||
        !m_closedCallbacks.empty())
        return false;
    std::lock_guard lock(m_mutex);
    if (!m_jobs.empty())
        return false;
    m_finished = true;
    m_endReason = failure();
    return true;
}

void ConnectionCore::waitForWork()
{
    if (isOpen()) {
        // libssh reads at most 4 KiB per poll: keep polling, without the
        // rest of the loop, until something the loop acts on has changed.
        const quint64 dispatched = m_client.dispatched();
        const quint32 window = m_transport.window();
        const bool pending = m_transport.outputPending();
        m_woken = false;
        while (m_transport.poll(-1) && !m_woken && m_client.dispatched() == dispatched &&
               !m_client.failure() && m_transport.window() <= window &&
               m_transport.outputPending() == pending && m_deferred.empty()) {
        }
        return;
    }
    pollfd wake{m_wakeFd, POLLIN, 0};
    if (::poll(&wake, 1, -1) > 0)
        drainWake();
}

void ConnectionCore::drainWake()
{
    quint64 count = 0;
    [[maybe_unused]] const ssize_t read = ::read(m_wakeFd, &count, sizeof count);
    m_woken = true;
    std::lock_guard lock(m_mutex);
    m_wakeSignalled = false;
}

void ConnectionCore::startDisk(std::function<void()> work, std::function<void()> done)
{
    ++m_diskJobs;
    m_disk.run([this, work = std::move(work), done = std::move(done)]() mutable {
        work();
        // The loop does not end while disk jobs are out, so this always
        // lands on the I/O thread.
        post([this, done = std::move(done)](ConnectionCore*, const std::exception_ptr&) {
            --m_diskJobs;
            done();
        });
    });
}

bool ConnectionCore::takeBudget(qint64 bytes)
{
    if (m_budget < bytes)
        return false;
    m_budget -= bytes;
    return true;
}

void ConnectionCore::addPump(TransferPump* pump)
{
    m_pumps.push_back(pump);
}

void ConnectionCore::removePump(TransferPump* pump)
{
    std::erase(m_pumps, pump);
}

void ConnectionCore::driveTransfers()
{
    if (m_urgent > 0)
        return;
    // Round robin: each copy issues one request per turn while the shared
    // budget lasts, so parallel copies share the link fairly.
    bool issued = true;
    while (issued && !m_pumps.empty()) {
        issued = false;
        const size_t count = m_pumps.size();
        for (size_t i = 0; i < count && i < m_pumps.size(); ++i) {
            if (m_pumps[(m_pumpCursor + i) % m_pumps.size()]->issueOne())
                issued = true;
        }
        ++m_pumpCursor;
    }
}

#pragma once

#include <exception>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

// The queue of work for one connection's I/O thread: jobs posted from any
// thread, calls deferred to the top of the loop, and the wake-up descriptor
// that interrupts the thread's wait when a job arrives. Once the loop has
// finished, a posted job runs at once on the posting thread.
class EventLoop final {
public:
    // ended is null when the job runs on the I/O thread; otherwise the loop
    // has finished and ended says why.
    using Job = std::function<void(const std::exception_ptr& ended)>;

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // ---- any thread
    void post(Job job);
    bool hasFinished() const;

    // ---- I/O thread only
    // Polled with the network; readable while jobs wait. -1 if none could
    // be made.
    int wakeFd() const { return m_wakeFd; }
    // Empties the wake-up descriptor; notes that it fired.
    void drainWake();
    // True once since the last call if the descriptor fired.
    bool takeWoken() { return std::exchange(m_woken, false); }

    void runJobs();
    // Runs fn later on this thread, outside any library callback.
    void defer(std::function<void()> fn) { m_deferred.push_back(std::move(fn)); }
    bool hasDeferred() const { return !m_deferred.empty(); }
    void runDeferred();

    // Ends the loop if no job is waiting: later posts run with reason.
    bool finishIfIdle(const std::exception_ptr& reason);
    // Blocks until a job is posted.
    void waitForJob();

private:
    int m_wakeFd = -1;
    bool m_woken = false;
    std::vector<std::function<void()>> m_deferred;

    mutable std::mutex m_mutex; // guards what follows
    std::vector<Job> m_jobs;
    bool m_wakeSignalled = false;
    bool m_finished = false;
    std::exception_ptr m_endReason;
};

/*
 * Carries work to the I/O thread: post() queues a job and signals an eventfd, drainWake() resets
 * that signal, and runJobs() takes the whole queue. Deferred calls stay outside the mutex, as they
 * belong to the I/O thread alone.
 */
#include "remote/connection/EventLoop.h"

#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

EventLoop::EventLoop() : m_wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

EventLoop::~EventLoop()
{
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void EventLoop::post(Job job)
{
    std::unique_lock lock(m_mutex);
    if (m_finished) {
        const std::exception_ptr reason = m_endReason;
        // The job runs unlocked, since it may call post() again and the mutex is not recursive.
        lock.unlock();
        job(reason);
        return;
    }
    m_jobs.push_back(std::move(job));
    // Three posts before the next drainWake() write once.
    if (!m_wakeSignalled) {
        m_wakeSignalled = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    }
}

bool EventLoop::hasFinished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

void EventLoop::drainWake()
{
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(m_wakeFd, &count, sizeof count);
    m_woken = true;
    std::lock_guard lock(m_mutex);
    m_wakeSignalled = false;
}

void EventLoop::runJobs()
{
    std::vector<Job> jobs;
    {
        std::lock_guard lock(m_mutex);
        jobs.swap(m_jobs);
    }
    for (Job& job : jobs)
        job(nullptr);
}

void EventLoop::runDeferred()
{
    while (!m_deferred.empty()) {
        std::vector<std::function<void()>> batch;
        batch.swap(m_deferred);
        for (auto& fn : batch)
            fn();
    }
}

bool EventLoop::finishIfIdle(const std::exception_ptr& reason)
{
    std::lock_guard lock(m_mutex);
    // Checked under the lock that sets m_finished, so a job posted meanwhile either prevents the
    // end or runs with the reason.
    if (!m_jobs.empty())
        return false;
    m_finished = true;
    m_endReason = reason;
    return true;
}

void EventLoop::waitForJob()
{
    pollfd wake{m_wakeFd, POLLIN, 0};
    if (::poll(&wake, 1, -1) > 0)
        drainWake();
}

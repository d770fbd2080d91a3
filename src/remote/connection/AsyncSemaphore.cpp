/*
 * Hands out counted units to coroutines, queueing those that find none free. A released unit goes
 * directly to the front waiter without touching the available count, and resumptions go through
 * the scheduler, so no waiter runs inside the caller. There is no locking: calls and resumptions
 * must share one thread.
 */
#include "remote/connection/AsyncSemaphore.h"

#include <algorithm>

AsyncSemaphore::AsyncSemaphore(int count, Scheduler schedule)
    : m_count(count), m_available(count), m_schedule(std::move(schedule))
{
}

bool AsyncSemaphore::Awaiter::await_ready()
{
    if (m_owner.m_failure) {
        m_error = m_owner.m_failure;
        return true;
    }
    if (m_owner.m_available > 0 && m_owner.m_waiters.empty()) {
        --m_owner.m_available;
        return true;
    }
    return false;
}

void AsyncSemaphore::Awaiter::await_suspend(std::coroutine_handle<> handle)
{
    m_handle = handle;
    // The queue holds a bare pointer into the suspended coroutine, whose frame must live until the
    // entry is popped.
    m_owner.m_waiters.push_back(this);
}

AsyncSemaphore::Guard AsyncSemaphore::Awaiter::await_resume()
{
    // Only the waiter's own error counts: one handed a unit just before fail() still gets its
    // Guard.
    if (m_error)
        std::rethrow_exception(m_error);
    return Guard(&m_owner);
}

void AsyncSemaphore::setCount(int count)
{
    // May go negative: cutting 4 to 2 with all 4 taken leaves -2, so with nobody queued three
    // releases must come before tryAcquire() succeeds.
    m_available += count - m_count;
    m_count = count;
    while (m_available > 0 && !m_failure && !m_waiters.empty()) {
        --m_available;
        handToFirstWaiter();
    }
}

std::optional<AsyncSemaphore::Guard> AsyncSemaphore::tryAcquire()
{
    if (m_failure || m_available <= 0 || !m_waiters.empty())
        return std::nullopt;
    --m_available;
    return Guard(this);
}

void AsyncSemaphore::release()
{
    if (m_failure || m_waiters.empty()) {
        ++m_available;
        return;
    }
    // The unit passes straight to the first waiter.
    handToFirstWaiter();
}

void AsyncSemaphore::handToFirstWaiter()
{
    Awaiter* next = m_waiters.front();
    m_waiters.pop_front();
    m_schedule([handle = next->m_handle] { handle.resume(); });
}

void AsyncSemaphore::fail(std::exception_ptr error)
{
    m_failure = error;
    while (!m_waiters.empty()) {
        Awaiter* waiter = m_waiters.front();
        m_waiters.pop_front();
        waiter->m_error = error;
        m_schedule([handle = waiter->m_handle] { handle.resume(); });
    }
}

void AsyncSemaphore::withdraw(Awaiter& waiter, std::exception_ptr error)
{
    const auto queued = std::find(m_waiters.begin(), m_waiters.end(), &waiter);
    // Its resumption is already scheduled; resuming the handle twice would be undefined.
    if (queued == m_waiters.end())
        return;
    m_waiters.erase(queued);
    waiter.m_error = std::move(error);
    m_schedule([handle = waiter.m_handle] { handle.resume(); });
}

#pragma once

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

// Counts a limited resource (open remote handles, running transfers) for
// coroutines on one thread. Waiters are served first come, first served;
// once failed, every waiter and every later acquire gets the failure.
class AsyncSemaphore final {
public:
    using Scheduler = std::function<void(std::function<void()>)>;

    // schedule runs a resumption later, outside the caller's stack.
    AsyncSemaphore(int count, Scheduler schedule);
    AsyncSemaphore(const AsyncSemaphore&) = delete;
    AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

    // Gives the unit back when it goes out of scope.
    class Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncSemaphore* owner) : m_owner(owner) {}
        Guard(Guard&& other) noexcept : m_owner(std::exchange(other.m_owner, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept
        {
            std::swap(m_owner, other.m_owner);
            return *this;
        }
        ~Guard()
        {
            if (m_owner)
                m_owner->release();
        }

    private:
        AsyncSemaphore* m_owner = nullptr;
    };

    class Awaiter {
    public:
        explicit Awaiter(AsyncSemaphore& owner) : m_owner(owner) {}
        bool await_ready();
        void await_suspend(std::coroutine_handle<> handle);
        Guard await_resume();

    private:
        friend class AsyncSemaphore;
        AsyncSemaphore& m_owner;
        std::coroutine_handle<> m_handle;
        std::exception_ptr m_error;
    };

    Awaiter acquire() { return Awaiter(*this); }
    // A unit now where one is free and nobody waits for one; else none.
    std::optional<Guard> tryAcquire();
    void fail(std::exception_ptr error);
    // Ends waiter's wait with error if it is still queued; one that has
    // already been given its unit keeps it.
    void withdraw(Awaiter& waiter, std::exception_ptr error);
    // Sets the units there are in all, also while some are taken: the
    // count available changes by the difference, and waiters get what is new.
    void setCount(int count);

private:
    void release();
    void handToFirstWaiter();

    int m_count;
    int m_available;
    Scheduler m_schedule;
    std::deque<Awaiter*> m_waiters;
    std::exception_ptr m_failure;
};

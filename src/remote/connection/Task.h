#pragma once

#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// A lazily started coroutine returning T. Operations of a connection are
// written as Tasks that run on the connection's I/O thread and suspend while
// they wait for the server; an exception thrown inside travels to whoever
// awaits the task.
template <typename T = void> class Task;

namespace task_detail {

struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    template <typename Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> self) noexcept
    {
        const std::coroutine_handle<> next = self.promise().continuation;
        return next ? next : std::noop_coroutine();
    }
    void await_resume() const noexcept {}
};

struct PromiseBase {
    std::coroutine_handle<> continuation;
    std::exception_ptr error;
    // The channel the task's requests go on (SshTransport::Channel's
    // number): the first, unless it took the command lane or another copy
    // lane; tasks it awaits that took none inherit it.
    int lane = 0;

    std::suspend_always initial_suspend() const noexcept { return {}; }
    FinalAwaiter final_suspend() const noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <typename T> struct Promise : PromiseBase {
    std::optional<T> value;

    Task<T> get_return_object();
    template <typename U> void return_value(U&& result) { value.emplace(std::forward<U>(result)); }
    T take()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <> struct Promise<void> : PromiseBase {
    Task<void> get_return_object();
    void return_void() const noexcept {}
    void take() const
    {
        if (error)
            std::rethrow_exception(error);
    }
};

} // namespace task_detail

template <typename T> class [[nodiscard]] Task {
public:
    using promise_type = task_detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task(Task&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    Task& operator=(Task&&) = delete;
    Task(const Task&) = delete;
    ~Task()
    {
        if (m_handle)
            m_handle.destroy();
    }

    bool await_ready() const noexcept { return false; }
    template <typename Awaiting>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Awaiting> awaiting) noexcept
    {
        m_handle.promise().continuation = awaiting;
        if constexpr (std::is_base_of_v<task_detail::PromiseBase, Awaiting>)
            if (m_handle.promise().lane == 0)
                m_handle.promise().lane = awaiting.promise().lane;
        return m_handle;
    }
    T await_resume() { return m_handle.promise().take(); }

private:
    friend promise_type;
    explicit Task(Handle handle) : m_handle(handle) {}
    Handle m_handle;
};

namespace task_detail {

template <typename T> Task<T> Promise<T>::get_return_object()
{
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}

inline Task<void> Promise<void>::get_return_object()
{
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

// A coroutine nobody awaits: it starts at once and frees itself at the end.
struct Detached {
    struct promise_type {
        Detached get_return_object() const noexcept { return {}; }
        std::suspend_never initial_suspend() const noexcept { return {}; }
        std::suspend_never final_suspend() const noexcept { return {}; }
        void return_void() const noexcept {}
        void unhandled_exception() const noexcept { std::terminate(); }
    };
};

} // namespace task_detail

// Runs task to its end; then calls done(result) or, on failure, fail(error).
template <typename T, typename Done, typename Fail>
task_detail::Detached startTask(Task<T> task, Done done, Fail fail)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await task;
        } catch (...) {
            error = std::current_exception();
        }
        if (error)
            fail(error);
        else
            done();
    } else {
        std::optional<T> result;
        try {
            result.emplace(co_await task);
        } catch (...) {
            error = std::current_exception();
        }
        if (error)
            fail(error);
        else
            done(std::move(*result));
    }
}

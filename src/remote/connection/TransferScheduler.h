#pragma once

#include "model/SpeedLimits.h"
#include "remote/connection/AsyncSemaphore.h"
#include "remote/connection/DiskPool.h"
#include "remote/connection/LinkMeter.h"
#include "remote/connection/RateBucket.h"

#include <QtGlobal>
#include <array>
#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class EventLoop;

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

template <typename R> class DiskAwaiter;

enum class CopyDirection { Upload, Download };

// How the copies of one connection share it: the bytes in flight, turns
// taken round robin, the urgency that holds them back while a command runs
// on their channel (where the server refused the command lane), the limits
// on running copies and open handles, and the disk threads that do their
// slow local file work. Used on the connection's I/O thread only.
class TransferScheduler final {
public:
    explicit TransferScheduler(EventLoop& loop);
    TransferScheduler(const TransferScheduler&) = delete;
    TransferScheduler& operator=(const TransferScheduler&) = delete;

    // Sizes the slots to the server's handle limit.
    void setHandleLimit(int handles);
    // What is measured of the link; sizes the budget and the upload slots.
    LinkMeter& meter() { return m_meter; }
    // Copies delivered bytes (read, or written and acknowledged).
    void delivered(qint64 bytes);
    // Units: running copies, and open remote handles.
    AsyncSemaphore& transferSlots() { return m_transferSlots; }
    AsyncSemaphore& handleSlots() { return m_handleSlots; }
    // Uploads running at once (taken before a transfer slot).
    AsyncSemaphore& uploadSlots() { return m_uploadSlots; }

    // Bytes in flight shared by all copies: a request is taken where it
    // leaves them nearer the meter's budget than without it, so that they
    // hover about the budget instead of a request's length below it. A copy
    // whose requests hold their bytes longer may run allowance past it.
    bool takeBudget(qint64 bytes, qint64 allowance = 0);
    void giveBudget(qint64 bytes) { m_inFlight -= bytes; }

    // Bytes per second each direction's copies may use together, from now
    // on, over every lane; see SpeedLimits.
    void setSpeedLimits(const SpeedLimits& limits);
    // Whether a copy in direction may issue a request now. Without a limit
    // this is all it costs.
    bool rateAllows(CopyDirection direction)
    {
        RateBucket& bucket = m_buckets[size_t(direction)];
        return !bucket.limited() || limitedAllows(bucket);
    }
    // A request of bytes went out in direction.
    void spendRate(CopyDirection direction, qint64 bytes)
    {
        if (RateBucket& bucket = m_buckets[size_t(direction)]; bucket.limited())
            bucket.spend(bytes);
    }
    // When a copy held back by its limit may issue again: the loop wakes
    // then. Nullopt when none waits for its limit.
    std::optional<RateBucket::Clock::time_point> rateWake() const;

    void addPump(TransferPump* pump) { m_pumps.push_back(pump); }
    void removePump(TransferPump* pump) { std::erase(m_pumps, pump); }
    // Lets each copy issue requests in turn while the budget lasts, unless
    // a command is urgent.
    void drive();
    // Every copy and every waiter for a slot fails with why.
    void connectionEnded(const std::exception_ptr& why);

    // Held by a listing or folder command while it runs on the copies'
    // channel (see urgently): copies then issue no new requests. The server answers in order, so the command
    // waits only behind what was already sent, once, instead of behind a full pipeline at every step.
    class Urgency {
    public:
        explicit Urgency(TransferScheduler& scheduler) : m_scheduler(&scheduler) { ++m_scheduler->m_urgent; }
        Urgency(Urgency&& other) noexcept : m_scheduler(std::exchange(other.m_scheduler, nullptr)) {}
        Urgency& operator=(Urgency&&) = delete;
        ~Urgency()
        {
            if (m_scheduler)
                --m_scheduler->m_urgent;
        }

    private:
        TransferScheduler* m_scheduler;
    };

    // work on a disk thread, then done on the I/O thread.
    void startDisk(std::function<void()> work, std::function<void()> done);
    // co_await onDisk(work): the coroutine resumes here with work's result.
    template <typename R> DiskAwaiter<R> onDisk(std::function<R()> work)
    {
        return DiskAwaiter<R>(*this, std::move(work));
    }
    bool diskBusy() const { return m_diskJobs > 0; }

private:
    bool limitedAllows(RateBucket& bucket);

    EventLoop& m_loop;
    DiskPool m_disk;
    AsyncSemaphore m_transferSlots;
    AsyncSemaphore m_handleSlots;
    AsyncSemaphore m_uploadSlots;
    std::vector<TransferPump*> m_pumps;
    size_t m_pumpCursor = 0;
    LinkMeter m_meter;
    std::array<RateBucket, 2> m_buckets; // by CopyDirection
    bool m_heldByRate = false;           // a copy waited for its limit in this drive
    qint64 m_inFlight = 0;
    int m_uploadLimit = 1; // uploads the handles allow
    int m_diskJobs = 0;
    int m_urgent = 0;
};

// co_await scheduler.onDisk(work): work runs on a disk thread, the coroutine
// resumes on the I/O thread with its result.
template <typename R> class DiskAwaiter {
public:
    DiskAwaiter(TransferScheduler& scheduler, std::function<R()> work)
        : m_scheduler(scheduler), m_work(std::move(work))
    {
    }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_scheduler.startDisk(
            [this] {
                try {
                    m_result.emplace(m_work());
                } catch (...) {
                    m_error = std::current_exception();
                }
            },
            [handle] { handle.resume(); });
    }
    R await_resume()
    {
        if (m_error)
            std::rethrow_exception(m_error);
        return std::move(*m_result);
    }

private:
    TransferScheduler& m_scheduler;
    std::function<R()> m_work;
    std::optional<R> m_result;
    std::exception_ptr m_error;
};

#include "remote/connection/TransferScheduler.h"

#include "remote/connection/EventLoop.h"

#include <algorithm>

namespace {

constexpr int diskThreads = 2;
// Handles kept free of copies for listings and folder commands.
constexpr int reservedHandles = 2;

} // namespace

TransferScheduler::TransferScheduler(EventLoop& loop)
    : m_loop(loop), m_disk(diskThreads),
      m_transferSlots(1, [&loop](std::function<void()> fn) { loop.defer(std::move(fn)); }),
      m_handleSlots(1, [&loop](std::function<void()> fn) { loop.defer(std::move(fn)); }),
      m_uploadSlots(1, [&loop](std::function<void()> fn) { loop.defer(std::move(fn)); })
{
}

void TransferScheduler::setHandleLimit(int handles)
{
    m_handleSlots.setCount(handles);
    m_transferSlots.setCount(std::max(1, handles - reservedHandles));
    m_uploadLimit = std::max(1, handles - reservedHandles);
    m_uploadSlots.setCount(m_meter.uploads(m_uploadLimit));
}

void TransferScheduler::delivered(qint64 bytes)
{
    m_meter.delivered(bytes);
}

bool TransferScheduler::takeBudget(qint64 bytes, qint64 allowance)
{
    if (m_inFlight + bytes / 2 > m_meter.budget() + allowance)
        return false;
    m_inFlight += bytes;
    return true;
}

void TransferScheduler::setSpeedLimits(const SpeedLimits& limits)
{
    const auto now = RateBucket::Clock::now();
    m_buckets[size_t(CopyDirection::Upload)].setRate(limits.upload, now);
    m_buckets[size_t(CopyDirection::Download)].setRate(limits.download, now);
}

bool TransferScheduler::limitedAllows(RateBucket& bucket)
{
    if (bucket.allows())
        return true;
    m_heldByRate = true;
    return false;
}

std::optional<RateBucket::Clock::time_point> TransferScheduler::rateWake() const
{
    if (!m_heldByRate)
        return std::nullopt;
    std::optional<RateBucket::Clock::time_point> wake;
    for (const RateBucket& bucket : m_buckets) {
        if (bucket.drained() && (!wake || bucket.refilledAt() < *wake))
            wake = bucket.refilledAt();
    }
    return wake;
}

void TransferScheduler::drive()
{
    m_heldByRate = false;
    // Round trips measured since may let more uploads run at once.
    m_uploadSlots.setCount(m_meter.uploads(m_uploadLimit));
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

void TransferScheduler::connectionEnded(const std::exception_ptr& why)
{
    m_transferSlots.fail(why);
    m_handleSlots.fail(why);
    m_uploadSlots.fail(why);
    for (TransferPump* pump : std::vector<TransferPump*>(m_pumps))
        pump->connectionEnded(why);
}

void TransferScheduler::startDisk(std::function<void()> work, std::function<void()> done)
{
    ++m_diskJobs;
    m_disk.run([this, work = std::move(work), done = std::move(done)]() mutable {
        work();
        // The loop does not end while disk jobs are out, so this always
        // lands on the I/O thread.
        m_loop.post([this, done = std::move(done)](const std::exception_ptr&) {
            --m_diskJobs;
            done();
        });
    });
}

#include "remote/connection/TransferScheduler.h"

#include "remote/connection/EventLoop.h"

#include <algorithm>

namespace {

// Bytes in flight over one connection, shared by all of its copies: enough
// to keep a fast link busy (on loopback 2 MiB already are), small enough
// that a command sent meanwhile waits at most ~20 ms behind them.
constexpr qint64 transferBudget = 8 * 1024 * 1024;
constexpr int diskThreads = 2;
// Handles kept free of copies for listings and folder commands.
constexpr int reservedHandles = 2;
// Uploads running at once. The server works through a channel's requests in
// order, so each upload's OPEN, CLOSE and rename wait behind all WRITE data
// sent ahead of them: with many small files at once that queue, not the
// link, sets the pace (1,000 files of 64 KiB on loopback: ~15 MiB/s with 62
// uploads at once, ~80 MiB/s with 4 to 8).
constexpr int maxUploads = 8;

} // namespace

TransferScheduler::TransferScheduler(EventLoop& loop)
    : m_loop(loop), m_disk(diskThreads),
      m_transferSlots(1, [&loop](std::function<void()> fn) { loop.defer(std::move(fn)); }),
      m_handleSlots(1, [&loop](std::function<void()> fn) { loop.defer(std::move(fn)); }),
      m_uploadSlots(1, [&loop](std::function<void()> fn) { loop.defer(std::move(fn)); }),
      m_budget(transferBudget)
{
}

void TransferScheduler::setHandleLimit(int handles)
{
    m_handleSlots.setCount(handles);
    m_transferSlots.setCount(std::max(1, handles - reservedHandles));
    m_uploadSlots.setCount(std::clamp(handles - reservedHandles, 1, maxUploads));
}

bool TransferScheduler::takeBudget(qint64 bytes)
{
    if (m_budget < bytes)
        return false;
    m_budget -= bytes;
    return true;
}

void TransferScheduler::drive()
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

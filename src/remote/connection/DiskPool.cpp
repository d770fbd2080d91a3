/*
 * Worker threads take jobs from one queue, oldest first, under a mutex they release while a job
 * runs.
 */
#include "remote/connection/DiskPool.h"

DiskPool::DiskPool(int threads) : m_maxThreads(threads)
{
}

DiskPool::~DiskPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void DiskPool::run(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        // A thread is added only when none is waiting: with a maximum of 4 and 2 busy, this job
        // starts a third.
        if (m_idle == 0 && int(m_threads.size()) < m_maxThreads)
            m_threads.emplace_back(&DiskPool::work, this);
    }
    m_wake.notify_one();
}

void DiskPool::work()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        ++m_idle;
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        --m_idle;
        // Reached only when stopping, so queued jobs still run first.
        if (m_jobs.empty())
            return;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A few threads for local file work (open, pread, pwrite, commit), so that a
// slow disk never holds up a connection's network thread. Threads start with
// the first job; the destructor runs what is queued and joins them.
class DiskPool final {
public:
    explicit DiskPool(int threads);
    ~DiskPool();
    DiskPool(const DiskPool&) = delete;
    DiskPool& operator=(const DiskPool&) = delete;

    void run(std::function<void()> job);

private:
    void work();

    const int m_maxThreads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    int m_idle = 0;
    bool m_stopping = false;
};

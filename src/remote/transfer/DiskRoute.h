#pragma once

#include <chrono>

// Where a copy does its reads and writes of the local file: on the I/O
// thread while they are quick (page cache: no copy of the data, no thread
// hand-off), and on disk threads from the first one that blocks for long
// (a slow or throttled disk), so that the network is never held up again.
class DiskRoute {
public:
    bool offloaded() const { return m_offloaded; }
    // Runs step here and notes whether it took too long.
    template <typename Step> void runInline(Step step)
    {
        const auto start = std::chrono::steady_clock::now();
        step();
        if (std::chrono::steady_clock::now() - start > slowStep)
            m_offloaded = true;
    }

private:
    static constexpr std::chrono::milliseconds slowStep{20};
    bool m_offloaded = false;
};

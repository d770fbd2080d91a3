#pragma once

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <vector>

// Timing helpers shared by the benchmarks.

inline double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0.0 : samples[samples.size() / 2];
}

inline double millisecondsSince(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// CPU time of the calling thread: unlike the wall clock, it does not grow
// while other processes have the CPU.
class ThreadCpuClock {
public:
    ThreadCpuClock() { restart(); }
    void restart() { m_start = now(); }
    double milliseconds() const { return double(now() - m_start) / 1e6; }

private:
    static qint64 now()
    {
        timespec time{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
    }
    qint64 m_start = 0;
};

// Runs the event loop until done() holds, checking it whenever the loop
// runs out of work; false after timeoutMs. Unlike QTest::qWaitFor, it never
// sleeps on the main thread, which would delay its timers.
template <typename Predicate> bool waitUntil(Predicate done, int timeoutMs = 600000)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop,
                     [&] {
                         if (done())
                             loop.quit();
                     });
    loop.exec();
    return done();
}

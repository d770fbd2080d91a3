/*
 * Queues callbacks and runs them in order from a zero-interval single-shot timer, set again while
 * some are left.
 */
#include "state/transfers/StartPacer.h"

namespace {

// Work per turn: short enough for the window to stay smooth.
constexpr qint64 sliceNanoseconds = 5'000'000;

} // namespace

StartPacer::StartPacer(QObject* parent) : QObject(parent)
{
    m_next.setSingleShot(true);
    m_next.setInterval(0);
    QObject::connect(&m_next, &QTimer::timeout, this, &StartPacer::runSome);
}

void StartPacer::add(std::function<void()> start)
{
    m_pending.push_back(std::move(start));
    m_next.start();
}

void StartPacer::runSome()
{
    QElapsedTimer clock;
    clock.start();
    // Time is checked only between starts, so one long start can overrun the slice.
    while (!m_pending.empty() && clock.nsecsElapsed() < sliceNanoseconds) {
        // Taken off the queue before it runs, so a nested event loop cannot run it twice.
        const std::function<void()> start = std::move(m_pending.front());
        m_pending.pop_front();
        start();
    }
    if (!m_pending.empty())
        m_next.start();
}

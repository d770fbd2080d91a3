#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// The longest the window may stay unattended under load. Sanitizer builds
// run unoptimised and several times slower, so they get more room.
#ifdef PELINOR_SANITIZED
constexpr qint64 responsiveBoundMs = 400;
#else
constexpr qint64 responsiveBoundMs = 100;
#endif

// Measures how long the main thread leaves its event loop unattended: a
// 10 ms timer notes the longest gap between two of its ticks.
class EventLoopLatency final : public QObject {
public:
    EventLoopLatency()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this,
                         [this] { m_longest = qMax(m_longest, m_clock.restart()); });
        m_clock.start();
        m_timer.start(10);
    }
    // The longest gap so far, in milliseconds.
    qint64 longestGap() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

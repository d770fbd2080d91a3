/*
 * Shows how long the event loop was held up: a late tick means other work kept the thread, and
 * only the maximum is kept.
 */
#pragma once

#include "BenchTiming.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

// Longest gap between ticks of a 10 ms timer on the main thread.
class GapMeter final : public QObject {
public:
    GapMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longest = std::max(m_longest, millisecondsSince(m_clock));
            m_clock.restart();
        });
        // Runs from construction, so the first gap needs no earlier tick.
        m_clock.start();
        m_timer.start(10);
    }
    Q_DISABLE_COPY_MOVE(GapMeter)
    double longest() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_longest = 0;
};

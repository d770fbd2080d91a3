/*
 * Keeps time with Qt: one SystemClock, made on first use, counts milliseconds from its own
 * creation and turns delayed calls into precise single-shot timers.
 */
#include "state/Clock.h"

#include <QElapsedTimer>
#include <QTimer>
#include <chrono>

namespace {

class SystemClock final : public Clock {
public:
    SystemClock() { m_started.start(); }
    qint64 now() const override { return m_started.elapsed(); }
    void after(qint64 ms, QObject* context, std::function<void()> call) override
    {
        QTimer::singleShot(std::chrono::milliseconds(ms), Qt::PreciseTimer, context, std::move(call));
    }

private:
    QElapsedTimer m_started;
};

} // namespace

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

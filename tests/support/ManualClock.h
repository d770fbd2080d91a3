#pragma once

#include "state/Clock.h"

#include <QPointer>
#include <map>

// A Clock that moves only when the test moves it: each call comes due as
// advance passes its time, in the order of their times.
class ManualClock final : public Clock {
public:
    qint64 now() const override { return m_now; }
    void after(qint64 ms, QObject* context, std::function<void()> call) override;
    // Moves the time on by ms, running each call that comes due on the way.
    void advance(qint64 ms);

private:
    struct Call {
        QPointer<QObject> context;
        std::function<void()> run;
    };
    qint64 m_now = 0;
    std::multimap<qint64, Call> m_calls; // by due time; equal times in the order asked
};

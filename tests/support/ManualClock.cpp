#include "ManualClock.h"

void ManualClock::after(qint64 ms, QObject* context, std::function<void()> call)
{
    m_calls.emplace(m_now + ms, Call{context, std::move(call)});
}

void ManualClock::advance(qint64 ms)
{
    const qint64 until = m_now + ms;
    // A call may ask for more calls; those due by then run too.
    while (!m_calls.empty() && m_calls.begin()->first <= until) {
        auto due = m_calls.extract(m_calls.begin());
        m_now = due.key();
        if (due.mapped().context)
            due.mapped().run();
    }
    m_now = until;
}

#pragma once

#include <QObject>
#include <QtGlobal>
#include <functional>

// The time Store's own timers go by (the toast, the pauses between attempts
// to connect again): the machine's, or one a test moves by hand.
class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds on one monotonic clock.
    virtual qint64 now() const = 0;
    // Runs call on context's thread once ms have passed, unless context is
    // gone by then.
    virtual void after(qint64 ms, QObject* context, std::function<void()> call) = 0;

    // The machine's monotonic clock, with Qt's timers.
    static Clock& system();
};

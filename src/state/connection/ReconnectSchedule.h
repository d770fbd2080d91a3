#pragma once

#include <QtGlobal>
#include <optional>

// When to connect again after the link dropped: about 1, 2, 4 … up to 30 s
// apart, given up once an attempt would begin more than five minutes after
// the drop. Times are milliseconds on one monotonic clock.
class ReconnectSchedule {
public:
    // The link dropped at now: the first attempt comes next.
    void begin(qint64 now);
    // Connected again, or given up by the user.
    void end() { m_droppedAt.reset(); }
    bool active() const { return m_droppedAt.has_value(); }
    // The attempt that comes next, from 1.
    int attempt() const { return m_attempt; }
    // The wait before the next attempt, counting it; nullopt once it is time
    // to give up.
    std::optional<qint64> next(qint64 now);

private:
    std::optional<qint64> m_droppedAt;
    int m_attempt = 0;
};

#pragma once

#include <QtGlobal>
#include <chrono>

// A token bucket for one direction of a connection's copies: bytes are
// spent as requests go out, and come back at the limit's rate. A request
// may go out while anything is left, taking the bucket below zero, so that
// requests of any size pass; the bucket holds at most a tenth of a
// second's worth, so that an idle copy bursts little once it starts again.
// Used on the connection's I/O thread only.
class RateBucket final {
public:
    using Clock = std::chrono::steady_clock;

    // bytesPerSecond 0: no limit. A running copy keeps what it has spent.
    void setRate(qint64 bytesPerSecond, Clock::time_point now = Clock::now());
    bool limited() const { return m_rate > 0; }
    // Whether a request may go out at now.
    bool allows(Clock::time_point now = Clock::now());
    void spend(qint64 bytes) { m_tokens -= double(bytes); }
    // Limited, and nothing left as of the last look.
    bool drained() const { return m_rate > 0 && m_tokens <= 0; }
    // When allows turns true again, as of the last look.
    Clock::time_point refilledAt() const;

private:
    void refill(Clock::time_point now);

    qint64 m_rate = 0;
    double m_tokens = 0;
    Clock::time_point m_last;
};

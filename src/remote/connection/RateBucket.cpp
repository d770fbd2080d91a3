#include "remote/connection/RateBucket.h"

#include <algorithm>

namespace {

// The most the bucket holds: this share of a second's worth. A 1 MB/s
// limit then runs at most 100 KB and one request ahead over any span.
constexpr double burstSeconds = 0.1;

} // namespace

void RateBucket::setRate(qint64 bytesPerSecond, Clock::time_point now)
{
    if (m_rate > 0)
        refill(now);
    else
        m_tokens = 0;
    m_rate = std::max<qint64>(bytesPerSecond, 0);
    m_last = now;
    m_tokens = std::min(m_tokens, double(m_rate) * burstSeconds);
}

bool RateBucket::allows(Clock::time_point now)
{
    if (m_rate <= 0)
        return true;
    refill(now);
    return m_tokens > 0;
}

void RateBucket::refill(Clock::time_point now)
{
    if (now <= m_last)
        return;
    const double seconds = std::chrono::duration<double>(now - m_last).count();
    m_tokens = std::min(m_tokens + seconds * double(m_rate), double(m_rate) * burstSeconds);
    m_last = now;
}

RateBucket::Clock::time_point RateBucket::refilledAt() const
{
    if (!drained())
        return m_last;
    // One byte past zero: allows is true from then on.
    const double seconds = (1 - m_tokens) / double(m_rate);
    return m_last + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

#include "remote/connection/LinkMeter.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace std::chrono_literals;

// Bytes in flight before anything is measured, and the least ever: what a
// fast, near link needs (loopback moves ~450 MB/s with 2 MiB in flight).
constexpr qint64 leastBudget = qint64{2} << 20;
// The most: 64 MiB keeps 500 Mbit/s busy across a round trip of a second.
constexpr qint64 mostBudget = qint64{64} << 20;
// While the rate measured keeps growing by more than a quarter per sample,
// the budget is two bandwidth-delay products, so that it doubles per round
// trip until the link is full, as TCP's slow start does. Once the rate
// settles: a tenth more than one, and a fixed margin, so that the rate
// measured stays the link's and not the budget's while a listing waits
// behind little more than the link itself holds.
constexpr double growingShare = 2.0;
constexpr double growthSeen = 1.25;
constexpr double settledShare = 1.1;
constexpr qint64 margin = qint64{128} << 10;
// A rate sample spans at least a round trip, and at least this long.
constexpr auto shortestSample = 20ms;
// Uploads at once on a near link: the server works through a channel's
// requests in order, and a small file's upload spends most of its time
// waiting for answers (the name's LSTAT with its OPEN, the WRITEs with the
// CLOSE, the rename). Eight per copy lane keep every lane's server busy
// while answers travel (loopback, 1,000 files of 64 KiB: 72 MiB/s with 8,
// 93 with 32, no more with 64). Where a round trip is long next to the
// queue, each small file spends its time on round trips instead, and more
// of them at once fill the link: as many again per 5 ms of round trip.
constexpr int nearUploads = 32;
constexpr auto roundTripPerUploads = 5ms;

} // namespace

void LinkMeter::roundTrip(Clock::duration elapsed)
{
    if (!m_roundTrip || elapsed < *m_roundTrip)
        m_roundTrip = elapsed;
}

void LinkMeter::delivered(qint64 bytes, Clock::time_point now)
{
    // The first bytes mark when a sample starts: they took the time before it.
    if (!m_sampleStart) {
        m_sampleStart = now;
        return;
    }
    m_sampleBytes += bytes;
    const Clock::duration span = now - *m_sampleStart;
    if (span < std::max<Clock::duration>(shortestSample, m_roundTrip.value_or(0ns)))
        return;
    const double seconds = std::chrono::duration<double>(span).count();
    const double sample = double(m_sampleBytes) / seconds;
    m_growing = sample > growthSeen * rate();
    m_samples[m_nextSample] = sample;
    m_nextSample = (m_nextSample + 1) % m_samples.size();
    m_sampleStart = now;
    m_sampleBytes = 0;
}

double LinkMeter::rate() const
{
    return *std::max_element(m_samples.begin(), m_samples.end());
}

qint64 LinkMeter::budget() const
{
    if (!m_roundTrip)
        return leastBudget;
    const double bdp = rate() * std::chrono::duration<double>(*m_roundTrip).count();
    return std::clamp(qint64(bdp * (m_growing ? growingShare : settledShare)) + margin, leastBudget,
                      mostBudget);
}

int LinkMeter::uploads(int limit) const
{
    const auto steps = m_roundTrip ? int(*m_roundTrip / roundTripPerUploads) : 0;
    return std::clamp(nearUploads * (1 + steps), 1, std::max(1, limit));
}

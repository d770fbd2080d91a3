#pragma once

#include <QtGlobal>
#include <array>
#include <chrono>
#include <optional>

// What a connection measures of its link: the shortest round trip seen and
// the highest recent delivery rate of its copies. From them come the bytes
// in flight that keep the link busy (two bandwidth-delay products while the
// rate still grows, then a tenth more than one and a margin, so that a
// listing never queues behind seconds of bulk data) and
// how many uploads run at once. Used on the connection's I/O thread only.
class LinkMeter final {
public:
    using Clock = std::chrono::steady_clock;

    // A request was answered this long after it was sent; the shortest
    // such time is the round trip (longer ones waited behind other data).
    void roundTrip(Clock::duration elapsed);
    // Copies delivered bytes (data read, or writes acknowledged) at now.
    void delivered(qint64 bytes, Clock::time_point now = Clock::now());

    std::optional<Clock::duration> shortestRoundTrip() const { return m_roundTrip; }
    // Bytes per second: the highest of the recent samples; 0 before any.
    double rate() const;
    // Bytes in flight shared by the copies.
    qint64 budget() const;
    // Uploads running at once, at most limit.
    int uploads(int limit) const;

private:
    std::optional<Clock::duration> m_roundTrip;
    std::array<double, 8> m_samples{}; // bytes per second, a ring
    size_t m_nextSample = 0;
    std::optional<Clock::time_point> m_sampleStart;
    qint64 m_sampleBytes = 0;
    bool m_growing = true; // the last sample beat the ones before by a quarter
};

#pragma once

#include <QtGlobal>
#include <deque>
#include <optional>

// One copy's speed, smoothed over the last few seconds rather than since
// it started, from its progress reports stamped with a monotonic clock
// (milliseconds).
class TransferRate final {
public:
    // The stretch of time the speed is measured over.
    static constexpr qint64 windowMs = 3000;
    // The speed is unknown until reports span at least this long.
    static constexpr qint64 shortestMs = 1000;

    // done bytes had been copied at atMs; times never go back.
    void add(qint64 atMs, qint64 done);
    // Bytes a second over the window that ends at nowMs (no report since
    // the last one counts as no progress), or nullopt while unknown.
    std::optional<double> perSecond(qint64 nowMs) const;

private:
    struct Sample {
        qint64 at;
        qint64 done;
    };
    // The newest report at or before the window's start, then every later one.
    std::deque<Sample> m_samples;
};

#pragma once

#include <QString>
#include <QtGlobal>
#include <deque>
#include <optional>

// One copy's speed, smoothed over the last few seconds rather than since
// it started, from its progress reports stamped with a monotonic clock
// (milliseconds); and how speeds and times left are written for people.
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

    // "512 B/s", "1.5 KB/s", "12.4 MB/s", "1.2 GB/s".
    static QString speedText(double bytesPerSecond);
    // "剩余 8 秒", "剩余 1 分 5 秒", "剩余 2 小时 3 分".
    static QString timeLeftText(qint64 seconds);
    // "12.4 MB/s，剩余 8 秒" for the remaining bytes; the speed alone when no
    // time left can be told (a speed of zero, nothing remaining); empty
    // while the speed is unknown.
    static QString text(std::optional<double> bytesPerSecond, qint64 remaining);

private:
    struct Sample {
        qint64 at;
        qint64 done;
    };
    // The newest report at or before the window's start, then every later one.
    std::deque<Sample> m_samples;
};

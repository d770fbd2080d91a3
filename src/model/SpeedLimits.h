#pragma once

#include <QtGlobal>
#include <algorithm>

// Bytes per second each direction may use; 0 is no limit.
struct SpeedLimits {
    qint64 upload = 0;
    qint64 download = 0;

    bool any() const { return upload > 0 || download > 0; }
    // The lower limit of each direction, where none counts as no limit: a
    // site's limit narrows the global one and never widens it.
    static SpeedLimits lowerOf(const SpeedLimits& a, const SpeedLimits& b)
    {
        return SpeedLimits{lower(a.upload, b.upload), lower(a.download, b.download)};
    }

    friend bool operator==(const SpeedLimits&, const SpeedLimits&) = default;

private:
    static qint64 lower(qint64 a, qint64 b)
    {
        if (a <= 0)
            return std::max<qint64>(b, 0);
        return b <= 0 ? a : std::min(a, b);
    }
};

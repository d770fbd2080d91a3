#pragma once

#include "remote/ResumePoint.h"

#include <mutex>

// One copy's resume point, shared by its attempts and its owner, readable
// at any time from any thread. An attempt records its partial file as soon
// as that exists and the whole prefix as it grows, so that a record read
// while the copy runs, and kept by a process killed right after, names a
// partial file holding at least the bytes it says.
class ResumeRecord final {
public:
    ResumePoint get() const;
    void set(ResumePoint point);
    // Clears the record; returns what it held.
    ResumePoint take();
    // The running attempt's partial file is whole up to bytes: never less
    // than the record already says.
    void advance(qint64 bytes);

private:
    mutable std::mutex m_mutex;
    ResumePoint m_point;
};

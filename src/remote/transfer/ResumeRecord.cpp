/*
 * Keeps one ResumePoint behind a mutex, passed in and out whole by value.
 */
#include "remote/ResumeRecord.h"

#include <algorithm>
#include <utility>

ResumePoint ResumeRecord::get() const
{
    const std::lock_guard lock(m_mutex);
    return m_point;
}

void ResumeRecord::set(ResumePoint point)
{
    const std::lock_guard lock(m_mutex);
    m_point = std::move(point);
}

ResumePoint ResumeRecord::take()
{
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_point, ResumePoint{});
}

void ResumeRecord::advance(qint64 bytes)
{
    const std::lock_guard lock(m_mutex);
    // Ignored while no partial file is named; the count never shrinks: 100 after 300 leaves 300.
    if (!m_point.temporary.isEmpty())
        m_point.bytes = std::max(m_point.bytes, bytes);
}

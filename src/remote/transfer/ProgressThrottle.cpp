/*
 * Hands a copy's progress to its callback, dropping calls that come within 100 ms of the last one
 * passed on.
 */
#include "remote/transfer/ProgressThrottle.h"

namespace {

constexpr auto progressInterval = std::chrono::milliseconds(100);

} // namespace

void ProgressThrottle::update(qint64 done, qint64 total)
{
    if (!m_progress)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_last < progressInterval)
        return;
    m_last = now;
    m_progress(done, total);
}

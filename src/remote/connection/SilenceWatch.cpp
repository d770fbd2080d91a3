#include "remote/connection/SilenceWatch.h"

namespace {

// An idle connection asks something after this long without a word.
constexpr auto keepaliveInterval = std::chrono::seconds(30);

} // namespace

SilenceWatch::Verdict SilenceWatch::check(bool waiting)
{
    const Clock::time_point now = Clock::now();
    if (!waiting) {
        m_silentSince = now;
        if (now - m_lastHeard < keepaliveInterval)
            return Verdict::Fine;
        m_lastHeard = now;
        return Verdict::Ask;
    }
    return now - m_silentSince > limit ? Verdict::Gone : Verdict::Fine;
}

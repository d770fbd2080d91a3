// Speed limits: every site's in the settings, a site's own in the site.
// The lower of the two applies in each direction, to the copies under way
// too; the queue's line names the one in force.
#include "state/Store.h"
#include "state/transfers/SpeedLimitSettings.h"

#include <algorithm>

void Store::setGlobalSpeedLimits(const SpeedLimits& limits)
{
    m_control.globalLimits = limits;
    writeSpeedLimitSettings(limits);
    m_session.setSpeedLimits(speedLimits());
    m_control.summaryDue.start();
}

SpeedLimits Store::speedLimits() const
{
    const auto site = std::find_if(m_sites.cbegin(), m_sites.cend(),
                                   [this](const Site& s) { return s.id == m_link.siteID; });
    return SpeedLimits::lowerOf(m_control.globalLimits,
                                site != m_sites.cend() ? site->speedLimits : SpeedLimits{});
}

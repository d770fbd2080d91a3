// Speed limits: every site's in the settings, a site's own in the site.
// The lower of the two applies in each direction, to the copies under way
// too (the site list's change passes them on, see setUpTransferControl);
// the queue's line names the one in force.
#include "state/Store.h"
#include "state/transfers/SpeedLimitSettings.h"

#include <algorithm>

SpeedLimits Store::speedLimitsOf(const QString& siteID) const
{
    if (siteID.isEmpty())
        return m_control.globalLimits;
    const auto site =
        std::find_if(m_sites.cbegin(), m_sites.cend(), [&siteID](const Site& s) { return s.id == siteID; });
    return site != m_sites.cend() ? site->speedLimits : SpeedLimits{};
}

void Store::setSpeedLimits(const QString& siteID, const SpeedLimits& limits)
{
    if (siteID.isEmpty()) {
        m_control.globalLimits = limits;
        writeSpeedLimitSettings(limits);
        m_session.setSpeedLimits(speedLimits());
        m_control.summaryDue.start();
        return;
    }
    QList<Site> sites = m_sites;
    const auto site =
        std::find_if(sites.begin(), sites.end(), [&siteID](const Site& s) { return s.id == siteID; });
    if (site == sites.end())
        return;
    site->speedLimits = limits;
    setSites(sites);
    saveSites();
}

SpeedLimits Store::speedLimits() const
{
    return SpeedLimits::lowerOf(m_control.globalLimits, speedLimitsOf(m_link.siteID));
}

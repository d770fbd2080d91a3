// The link's life cycle: the one transition of Store's LinkState, each change
// written to the log.
#include "state/Store.h"

#include <utility>

// To phase with site (connecting, connected) or why (down); connectedChanged goes out as connectedSiteID
// changes.
LinkState::Phase Store::setLink(LinkState::Phase phase, const Site& site, const QString& why)
{
    using Phase = LinkState::Phase;
    const Phase from = std::exchange(m_link.phase, phase);
    const QString shown = m_link.shownSiteID;
    QString line;
    switch (phase) {
    case Phase::connecting:
        m_link.siteID = site.id;
        ++m_link.attempt;
        line = QStringLiteral("连接 ") + site.username + QLatin1Char('@') + site.endpoint();
        break;
    case Phase::connected:
        m_link.siteID = site.id;
        m_link.shownSiteID = site.id;
        line = (from == Phase::reconnecting ? QStringLiteral("已重新连接 ") : QStringLiteral("已连接 ")) +
               site.displayName();
        break;
    case Phase::reconnecting:
        // Entered when the link drops; each failed attempt comes back here.
        if (from != Phase::reconnecting)
            m_link.reconnect.begin(m_clock.now());
        m_link.downWhy = why;
        line =
            (from == Phase::reconnecting ? QStringLiteral("重新连接失败：") : QStringLiteral("连接中断：")) +
            why;
        break;
    case Phase::closing:
        m_link.siteID.clear();
        ++m_link.attempt;
        line = QStringLiteral("断开连接");
        break;
    case Phase::disconnected:
        m_link.siteID.clear();
        m_link.shownSiteID.clear();
        // A broken link, or one not got back, is logged as its status says it.
        if (from == Phase::connecting)
            line = QStringLiteral("连接失败：") + why;
        else
            line = from == Phase::closing ? QStringLiteral("已断开") : why;
        break;
    }
    if (phase != Phase::reconnecting) {
        m_link.reconnect.end();
        m_link.downWhy.clear();
    }
    m_log.add(line);
    if (m_link.shownSiteID != shown)
        Q_EMIT connectedChanged();
    if ((from == Phase::connecting) != (phase == Phase::connecting))
        Q_EMIT connectingChanged();
    return from;
}

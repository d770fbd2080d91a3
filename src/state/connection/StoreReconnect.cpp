// Connecting again after the network or the server dropped the link: growing
// pauses between attempts, the same login, the remote folder kept, and the
// copies that were running held until the link is back.
#include "state/Store.h"

#include "model/APIFailure.h"
#include "remote/HostKeyRefused.h"
#include "remote/LoginRefused.h"

void Store::linkLost(const QString& why, bool dropped)
{
    // Only an open link is got back: one the user gave up, or a newer connect
    // replaces, may end unnoticed.
    if (m_link.phase != LinkState::Phase::connected)
        return;
    if (!dropped) {
        // A server that broke the protocol would do so again: not connected.
        setLink(LinkState::Phase::disconnected, {}, why);
        showDisconnected(why, why);
        return;
    }
    setLink(LinkState::Phase::reconnecting, {}, why);
    scheduleReconnect();
}

void Store::scheduleReconnect()
{
    const std::optional<qint64> wait = m_link.reconnect.next(m_clock.now());
    if (!wait) {
        giveUpReconnecting();
        return;
    }
    setStatus(QStringLiteral("连接中断，正在重新连接（第 %1 次）…").arg(m_link.reconnect.attempt()));
    // A connect or a disconnect meanwhile, each a new attempt, ends the wait.
    m_clock.after(*wait, this, [this, attempt = m_link.attempt] {
        if (m_link.phase == LinkState::Phase::reconnecting && m_link.attempt == attempt)
            reconnectNow();
    });
}

void Store::reconnectNow()
{
    const auto found = std::find_if(m_sites.cbegin(), m_sites.cend(),
                                    [this](const Site& s) { return s.id == m_link.siteID; });
    if (found == m_sites.cend()) {
        giveUpReconnecting();
        return;
    }
    // Back where the user was.
    Site site = *found;
    if (!m_remotePath.isEmpty() && m_remotePath != QLatin1String("."))
        site.remotePath = m_remotePath;
    m_log.add(QStringLiteral("重新连接 %1@%2（第 %3 次）")
                  .arg(site.username, site.endpoint())
                  .arg(m_link.reconnect.attempt()));
    logIn(
        site, [this, site](const QString& notice) { reconnected(site, notice); },
        [this](const std::exception_ptr& failure) {
            setLink(LinkState::Phase::reconnecting, {}, describeFailure(failure));
            // A refused host key or login will not change by trying again;
            // repeating a refused login could also lock the account.
            if (failedWith<HostKeyRefused>(failure) || failedWith<LoginRefused>(failure))
                giveUpReconnecting();
            else
                scheduleReconnect();
        });
}

void Store::reconnected(const Site& site, const QString& notice)
{
    if (!notice.isEmpty())
        m_log.add(notice);
    setLink(LinkState::Phase::connected, site);
    dropStrays();
    setStatus(QStringLiteral("已重新连接 ") + site.displayName());
    flash(QStringLiteral("已重新连接"));
    reloadRemote([] {}, [this](const QString& error) { flash(error); });
    resumeWaiting();
}

void Store::giveUpReconnecting()
{
    const QString text = QStringLiteral("连接中断，没能重新连接：") + m_link.downWhy;
    setLink(LinkState::Phase::disconnected, {}, text);
    failWaiting(text);
    showDisconnected(text, text);
}

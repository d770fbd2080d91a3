// Connecting again after the network or the server dropped the link: growing
// pauses between attempts, the same login, the remote folder kept, and the
// copies that were running held until the link is back.
#include "state/Store.h"

#include "model/APIFailure.h"
#include "remote/HostKeyRefused.h"
#include "remote/LoginRefused.h"

void Store::setUpReconnect()
{
    m_reconnectTimer.setSingleShot(true);
    QObject::connect(&m_reconnectTimer, &QTimer::timeout, this, &Store::reconnectNow);
    // Called on the connection's thread as it ends, before its copies fail:
    // the copies then find Store already reconnecting.
    m_session.setConnectionLost([gate = m_gate](const QString& why, bool dropped) {
        gate->post([why, dropped](Store& store) { store.linkLost(why, dropped); });
    });
}

void Store::linkLost(const QString& why, bool dropped)
{
    if (!m_connected || m_connectedSiteID.isEmpty() || m_reconnect.active())
        return;
    if (!dropped) {
        // A server that broke the protocol would do so again: not connected.
        m_log.add(why);
        showDisconnected(why, why);
        return;
    }
    m_log.add(QStringLiteral("连接中断：") + why);
    m_linkLostWhy = why;
    m_reconnect.begin(m_control.clock.elapsed());
    scheduleReconnect();
}

void Store::scheduleReconnect()
{
    const std::optional<qint64> wait = m_reconnect.next(m_control.clock.elapsed());
    if (!wait) {
        giveUpReconnecting();
        return;
    }
    setStatus(QStringLiteral("连接中断，正在重新连接（第 %1 次）…").arg(m_reconnect.attempt()));
    m_reconnectTimer.start(int(*wait));
}

void Store::reconnectNow()
{
    const auto found = std::find_if(m_sites.cbegin(), m_sites.cend(),
                                    [this](const Site& s) { return s.id == m_connectedSiteID; });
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
                  .arg(m_reconnect.attempt()));
    logIn(
        site, [this, site](const QString& notice) { reconnected(site, notice); },
        [this](const std::exception_ptr& failure) {
            m_linkLostWhy = describeFailure(failure);
            m_log.add(QStringLiteral("重新连接失败：") + m_linkLostWhy);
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
    m_reconnect.end();
    dropStrays();
    if (!notice.isEmpty())
        m_log.add(notice);
    const QString text = QStringLiteral("已重新连接 ") + site.displayName();
    m_log.add(text);
    setStatus(text);
    flash(QStringLiteral("已重新连接"));
    reloadRemote([] {}, [this](const QString& error) { flash(error); });
    resumeWaiting();
}

void Store::stopReconnecting(const QString& why)
{
    if (!m_reconnect.active())
        return;
    m_reconnectTimer.stop();
    m_reconnect.end();
    failWaiting(why);
}

void Store::giveUpReconnecting()
{
    const QString text = QStringLiteral("连接中断，没能重新连接：") + m_linkLostWhy;
    m_log.add(text);
    stopReconnecting(text);
    showDisconnected(text, text);
}

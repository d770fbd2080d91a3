// Site management: the editor's draft, saving a site with its password, and
// removing one. Everything runs on the main thread, keyring calls included.
#include "state/Store.h"

#include "remote/KeychainStore.h"

#include <algorithm>

void Store::beginNewSite()
{
    setDraft(Site::fresh());
    setDraftPassword(QString());
    setEditingExisting(false);
    setShowSiteEditor(true);
}

void Store::beginEditSite(const Site& site)
{
    setDraft(site);
    setDraftPassword(KeychainStore::password(site.id));
    setEditingExisting(true);
    setShowSiteEditor(true);
}

void Store::saveDraft()
{
    // The draft keeps what the user typed; only the saved copy is normalised.
    Site site = m_draft;
    site.normalize();
    if (site.host.isEmpty()) {
        flash(QStringLiteral("先填主机地址"));
        return;
    }
    if (site.username.isEmpty()) {
        flash(QStringLiteral("SFTP 需要用户名"));
        return;
    }
    if (site.name.trimmed().isEmpty())
        site.name = site.username + QLatin1Char('@') + site.host;

    QList<Site> sites = m_sites;
    const auto existing =
        std::find_if(sites.begin(), sites.end(), [&site](const Site& s) { return s.id == site.id; });
    if (existing != sites.end())
        *existing = site;
    else
        sites.prepend(site);
    setSites(sites);

    const std::optional<QString> keyringFailure = KeychainStore::storePassword(m_draftPassword, site.id);
    setSelectedSiteID(site.id);
    saveSites();
    setShowSiteEditor(false);
    // A password the keyring refused must not be reported as saved: the user
    // would only find out when a later login fails.
    flash(keyringFailure ? QStringLiteral("站点已保存，但密码未能存入系统钥匙环：") + *keyringFailure
                         : QStringLiteral("已保存 ") + site.displayName());
}

void Store::removeSite(const Site& site)
{
    // Copied first: the argument may be an element of the list about to change.
    const QString id = site.id;
    // No session outlives its site: the status would name a site that is gone.
    if (id == m_link.shownSiteID || id == m_link.siteID)
        disconnect();
    QList<Site> sites = m_sites;
    sites.removeIf([&id](const Site& s) { return s.id == id; });
    setSites(sites);
    KeychainStore::deletePassword(id);
    if (!m_selectedSiteID.isEmpty() && m_selectedSiteID == id)
        setSelectedSiteID(m_sites.isEmpty() ? QString() : m_sites.first().id);
    saveSites();
}

void Store::removeSiteUndoably(const Site& site)
{
    const Site removed = site; // the argument may be an element of the list about to change
    const qsizetype place = m_sites.indexOf(removed);
    const QString password = KeychainStore::password(removed.id);
    const bool wasSelected = m_selectedSiteID == removed.id;
    removeSite(removed);
    flash(QStringLiteral("已删除 ") + removed.displayName(), QStringLiteral("撤销"),
          [this, removed, place, password, wasSelected] {
              // Saved again from the editor meanwhile: it is back already.
              if (std::any_of(m_sites.cbegin(), m_sites.cend(),
                              [&removed](const Site& s) { return s.id == removed.id; }))
                  return;
              QList<Site> sites = m_sites;
              sites.insert(std::clamp(place, qsizetype(0), sites.size()), removed);
              setSites(sites);
              const std::optional<QString> keyringFailure =
                  password.isEmpty() ? std::nullopt : KeychainStore::storePassword(password, removed.id);
              if (wasSelected)
                  setSelectedSiteID(removed.id);
              saveSites();
              flash(keyringFailure
                        ? QStringLiteral("站点已恢复，但密码未能存回系统钥匙环：") + *keyringFailure
                        : QStringLiteral("已恢复 ") + removed.displayName());
          });
}

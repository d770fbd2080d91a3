// Bookmarks: a site's named pairs of a local and a remote folder, kept with
// the site. Opening one enters both folders (the remote one only while
// connected to that site); adding keeps the folders shown now.
#include "state/Store.h"

#include <algorithm>

void Store::openBookmark(const QString& siteID, const Bookmark& bookmark)
{
    openLocalPath(bookmark.localPath);
    if (connected() && connectedSiteID() == siteID)
        openRemotePath(bookmark.remotePath);
}

void Store::addBookmark(const QString& siteID, const QString& name)
{
    QList<Site> sites = m_sites;
    const auto site =
        std::find_if(sites.begin(), sites.end(), [&siteID](const Site& s) { return s.id == siteID; });
    if (site == sites.end())
        return;
    // The remote folder is the one shown, where connected to this site;
    // else the site's start folder.
    const QString remote = connected() && connectedSiteID() == siteID ? m_remotePath : site->remotePath;
    const QString local = m_localURL.toLocalFile();
    // Without a name of its own it is named after its remote folder, or
    // its local one where the site has no start folder.
    const QString named = !name.trimmed().isEmpty() ? name.trimmed() : !remote.isEmpty() ? remote : local;
    const Bookmark bookmark{named, local, remote};
    site->bookmarks.append(bookmark);
    setSites(sites);
    saveSites();
    flash(QStringLiteral("已添加书签 ") + bookmark.name);
}

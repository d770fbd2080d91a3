// Local browsing: listing the local folder, moving up, choosing and opening
// folders. Runs on the main thread; no network.
#include "state/Store.h"

#include "model/EntryOrder.h"
#include "state/Dialogs.h"
#include "state/Selection.h"
#include "state/local/LocalListing.h"

#include <QDir>

void Store::refreshLocal()
{
    showLocalListing(sortedEntries(listLocalFolder(m_localURL.toLocalFile())));
}

void Store::localUp()
{
    const QString current = QDir::cleanPath(m_localURL.toLocalFile());
    const qsizetype slash = current.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash <= 0 ? QStringLiteral("/") : current.left(slash);
    if (parent == current)
        return;
    setLocalURL(QUrl::fromLocalFile(parent));
    refreshLocal();
    // The folder left is the one selected in its parent, as file managers do.
    if (isListed(m_localItems, current))
        setLocalSelection({current});
}

void Store::chooseLocalRoot()
{
    const auto chosen = m_dialogs.chooseFolder(m_localURL.toLocalFile());
    if (!chosen || chosen->isEmpty())
        return;
    setLocalURL(QUrl::fromLocalFile(*chosen));
    saveSites();
    refreshLocal();
}

void Store::openLocal(const LocalItem& item)
{
    if (!item.isDir)
        return;
    setLocalURL(item.url());
    refreshLocal();
}

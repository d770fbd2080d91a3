// Local browsing: listing the local folder, moving up, choosing and opening
// folders. Runs on the main thread; no network.
#include "Store.h"

#include "Dialogs.h"
#include "EntryOrder.h"
#include "Selection.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Gives the entries unsorted, which is why refreshLocal sorts them. Folders get size 0, and a time
// that cannot be read becomes nullopt.
QList<LocalItem> listFolder(const QString& path)
{
    // One stat per entry: QDir caches each entry's properties as it lists.
    const QFileInfoList infos = QDir(path).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::NoSort);
    QList<LocalItem> items;
    items.reserve(infos.size());
    for (const QFileInfo& info : infos) {
        const QString name = info.fileName();
        // On Unix QDir already leaves out dot names without QDir::Hidden; on Windows hiding is a
        // file attribute, so the name is checked here.
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const bool isDir = info.isDir();
        const QDateTime modified = info.lastModified();
        items.append(LocalItem{QUrl::fromLocalFile(info.absoluteFilePath()), name, isDir,
                               isDir ? 0 : info.size(),
                               modified.isValid() ? std::optional(modified) : std::nullopt});
    }
    return items;
}

} // namespace

void Store::refreshLocal()
{
    // The items are set first, because the selection is then pruned against the new m_localItems.
    setLocalItems(sortedEntries(listFolder(m_localURL.toLocalFile())));
    setLocalSelection(prunedSelection(m_localSelection, m_localItems));
}

void Store::localUp()
{
    // cleanPath drops a trailing slash, which would otherwise be the last one found. /home/ann
    // gives /home, /home has its slash at 0 and gives /, and / is its own parent, so nothing
    // happens there.
    const QString current = QDir::cleanPath(m_localURL.toLocalFile());
    const qsizetype slash = current.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash <= 0 ? QStringLiteral("/") : current.left(slash);
    if (parent == current)
        return;
    setLocalURL(QUrl::fromLocalFile(parent));
    refreshLocal();
}

void Store::chooseLocalRoot()
{
    const auto chosen = m_dialogs.chooseFolder(m_localURL.toLocalFile());
    if (!chosen || chosen->isEmpty())
        return;
    setLocalURL(QUrl::fromLocalFile(*chosen));
    // A folder chosen in the dialog is followed by saveSites; localUp and openLocal move without
    // it.
    saveSites();
    refreshLocal();
}

void Store::openLocal(const LocalItem& item)
{
    if (!item.isDir)
        return;
    setLocalURL(item.url);
    refreshLocal();
}

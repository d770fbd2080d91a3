#include "remote/session/RemoteTree.h"

#include "model/RemoteName.h"
#include "remote/session/FolderListing.h"
#include "remote/session/RemoteCommands.h"
#include "remote/session/RemoteReplies.h"
#include "remote/sftp/RemoteEntries.h"
#include "remote/sftp/SftpErrors.h"
#include "remote/transfer/LocalFiles.h"

#include <QHash>
#include <QSet>

namespace remote {

namespace {

struct Entry {
    QString name;
    EntryType type = EntryType::other;
    qint64 size = 0;
};

// One folder's entries with their types; "." and ".." left out, and so is a
// name that would reach outside its folder.
Task<QList<Entry>> entriesOf(Connection& connection, QString folder, int& skipped)
{
    QList<Entry> entries;
    const FolderBatch batch = [&](const std::vector<sftp::NameEntry>& names) {
        for (const sftp::NameEntry& entry : names) {
            if (entry.filename == "." || entry.filename == "..")
                continue;
            QString name = remoteName::fromBytes(entry.filename);
            if (!isSafeLocalName(name)) {
                ++skipped;
                continue;
            }
            entries.append(Entry{std::move(name), entryType(entry), byteCount(entry.attrs.size.value_or(0))});
        }
    };
    co_await readFolder(connection, folder, batch);
    co_return entries;
}

} // namespace

Task<TreeListing> walkTree(Connection& connection, QStringList paths)
{
    TreeListing tree;
    // The parents' listings, each read once however many of paths it holds,
    // and their entries' places by name.
    struct Parent {
        QList<Entry> entries;
        QMultiHash<QString, qsizetype> byName;
    };
    QHash<QString, Parent> parents;
    // Folders still to list: (remote path, relative path).
    QList<std::pair<QString, QString>> pending;
    QSet<QString> named;
    // Where an entry goes: path is where it is, relative its place below.
    const auto place = [&](const Entry& entry, const QString& path, const QString& relative) {
        if (entry.type == EntryType::folder) {
            tree.folders.append(relative);
            tree.folderPaths.append(path);
            pending.append({path, relative});
        } else if (entry.type == EntryType::file) {
            tree.files.append(TreeFile{path, relative, entry.size});
        } else {
            ++tree.skipped;
            tree.taken.append(relative);
        }
    };
    for (const QString& path : std::as_const(paths)) {
        const QString parent = RemoteItem::folderOf(path);
        if (!parents.contains(parent)) {
            Parent listed;
            listed.entries = co_await entriesOf(connection, parent, tree.skipped);
            for (qsizetype at = 0; at < listed.entries.size(); ++at)
                listed.byName.insert(listed.entries.at(at).name, at);
            parents.insert(parent, listed);
        }
        const QString name = RemoteItem::nameOf(path);
        named.insert(name);
        const Parent& listed = parents[parent];
        for (const qsizetype at : listed.byName.values(name)) {
            Entry entry = listed.entries.at(at);
            // A link the user chose is followed, as it opens: walked as its folder, copied as its file.
            if (entry.type == EntryType::link) {
                if (const std::optional<RemoteItem> target = co_await statEntry(connection, path)) {
                    entry.type = target->isDir ? EntryType::folder : EntryType::file;
                    entry.size = target->size;
                }
            }
            place(entry, path, remoteName::display(name));
        }
    }
    for (const Parent& listed : std::as_const(parents)) {
        for (const Entry& entry : listed.entries) {
            if (!named.contains(entry.name))
                tree.taken.append(remoteName::display(entry.name));
        }
    }
    // Breadth first: every folder comes after the one holding it.
    for (qsizetype next = 0; next < pending.size(); ++next) {
        const auto [folder, relative] = pending.at(next);
        const QList<Entry> entries = co_await entriesOf(connection, folder, tree.skipped);
        for (const Entry& entry : entries)
            place(entry, RemoteItem::join(folder, entry.name),
                  relative + QLatin1Char('/') + remoteName::display(entry.name));
    }
    co_return tree;
}

Task<void> makeFolders(Connection& connection, QStringList paths)
{
    for (const QString& path : std::as_const(paths)) {
        try {
            co_await makeFolder(connection, path);
            continue;
        } catch (const SftpStatusError&) {
        }
        // co_await is not allowed inside a handler: the check comes after it.
        if (!showsFolder(co_await statPath(connection, path)))
            co_await makeFolder(connection, path); // fails again, with the server's reason
    }
}

} // namespace remote

#include "remote/session/RemoteTree.h"

#include "model/RemoteName.h"
#include "remote/session/RemoteCommands.h"
#include "remote/sftp/RemoteEntries.h"
#include "remote/sftp/SftpErrors.h"
#include "remote/transfer/LocalFiles.h"

#include <QHash>
#include <QSet>

// As in RemoteCommands: the packet builders passed to request() capture by
// reference only.

namespace remote {

namespace {

using sftp::PacketType;

enum class Kind { file, folder, other };

struct Entry {
    QString name;
    Kind kind = Kind::other;
    qint64 size = 0;
};

Kind kindOf(const sftp::NameEntry& entry)
{
    if (entry.attrs.permissions) {
        const quint32 type = *entry.attrs.permissions & sftp::typeMask;
        if (type == sftp::typeDirectory)
            return Kind::folder;
        return type == 0x8000 ? Kind::file : Kind::other;
    }
    // Without type bits the long name's first letter tells, as ls writes it.
    if (entry.longname.startsWith('d'))
        return Kind::folder;
    return entry.longname.startsWith('-') || entry.longname.isEmpty() ? Kind::file : Kind::other;
}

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
            entries.append(Entry{std::move(name), kindOf(entry), byteCount(entry.attrs.size.value_or(0))});
        }
    };
    co_await readFolder(connection, folder, batch);
    co_return entries;
}

Task<bool> isFolder(Connection& connection, QString path)
{
    const QByteArray bytes = remoteName::toBytes(path);
    const sftp::Reply reply = co_await connection.request(
        PacketType::Stat, [&](quint32 id) { return sftp::request::stat(id, bytes); });
    const auto* attrs = std::get_if<sftp::AttrsReply>(&reply.body);
    co_return attrs &&
        (!attrs->attrs.permissions || (*attrs->attrs.permissions & sftp::typeMask) == sftp::typeDirectory);
}

} // namespace

Task<TreeListing> walkTree(Connection& connection, QStringList paths)
{
    TreeListing tree;
    // The parents' listings, each read once however many of paths it holds.
    QHash<QString, QList<Entry>> parents;
    // Folders still to list: (remote path, relative path).
    QList<std::pair<QString, QString>> pending;
    QSet<QString> named;
    // Where an entry goes: path is where it is, relative its place below.
    const auto place = [&](const Entry& entry, const QString& path, const QString& relative) {
        if (entry.kind == Kind::folder) {
            tree.folders.append(relative);
            pending.append({path, relative});
        } else if (entry.kind == Kind::file) {
            tree.files.append(TreeFile{path, relative, entry.size});
        } else {
            ++tree.skipped;
            tree.taken.append(relative);
        }
    };
    for (const QString& path : std::as_const(paths)) {
        const QString parent = RemoteItem::folderOf(path);
        if (!parents.contains(parent)) {
            const QList<Entry> listed = co_await entriesOf(connection, parent, tree.skipped);
            parents.insert(parent, listed);
        }
        const QString name = RemoteItem::nameOf(path);
        named.insert(name);
        for (const Entry& entry : parents.value(parent)) {
            if (entry.name == name)
                place(entry, path, remoteName::display(name));
        }
    }
    for (const QList<Entry>& entries : std::as_const(parents)) {
        for (const Entry& entry : entries) {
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
        if (!co_await isFolder(connection, path))
            co_await makeFolder(connection, path); // fails again, with the server's reason
    }
}

} // namespace remote

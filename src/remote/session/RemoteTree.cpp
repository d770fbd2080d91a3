#include "remote/session/RemoteTree.h"

#include "remote/session/RemoteCommands.h"
#include "remote/sftp/RemoteEntries.h"
#include "remote/sftp/SftpErrors.h"

#include <QHash>
#include <QSet>
#include <QStringDecoder>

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

// A name that is not UTF-8, or that would reach outside its folder, is
// skipped: its path could not be named again.
std::optional<QString> usableName(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = decoder(bytes);
    if (decoder.hasError() || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return std::nullopt;
    return name;
}

[[noreturn]] void failedWith(const sftp::Reply& reply, const QString& path)
{
    const auto& status = std::get<sftp::StatusReply>(reply.body);
    throw SftpStatusError(QStringLiteral("列出"), path, status.code, status.message);
}

// One folder's entries with their types; "." and ".." left out.
Task<QList<Entry>> entriesOf(Connection& connection, QString folder, int& skipped)
{
    const QByteArray bytes = folder.toUtf8();
    AsyncSemaphore::Guard slot = co_await connection.scheduler().handleSlots().acquire();
    const sftp::Reply opened = co_await connection.request(
        PacketType::Opendir, [&](quint32 id) { return sftp::request::opendir(id, bytes); });
    const auto* handleReply = std::get_if<sftp::HandleReply>(&opened.body);
    if (!handleReply)
        failedWith(opened, folder);
    const QByteArray handle = handleReply->handle;

    QList<Entry> entries;
    std::exception_ptr error;
    try {
        while (true) {
            const sftp::Reply batch = co_await connection.request(
                PacketType::Readdir, [&](quint32 id) { return sftp::request::readdir(id, handle); });
            const auto* names = std::get_if<sftp::NameReply>(&batch.body);
            if (!names) {
                if (std::get<sftp::StatusReply>(batch.body).code == sftp::status::eof)
                    break;
                failedWith(batch, folder);
            }
            for (const sftp::NameEntry& entry : names->entries) {
                if (entry.filename == "." || entry.filename == "..")
                    continue;
                const std::optional<QString> name = usableName(entry.filename);
                if (!name) {
                    ++skipped;
                    continue;
                }
                entries.append(Entry{*name, kindOf(entry), byteCount(entry.attrs.size.value_or(0))});
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    try {
        co_await closeFile(connection, handle, folder);
    } catch (...) {
    }
    if (error)
        std::rethrow_exception(error);
    co_return entries;
}

Task<bool> isFolder(Connection& connection, QString path)
{
    const QByteArray bytes = path.toUtf8();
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
    for (const QString& path : std::as_const(paths)) {
        const QString parent = RemoteItem::folderOf(path);
        if (!parents.contains(parent)) {
            QList<Entry> listed = co_await entriesOf(connection, parent, tree.skipped);
            parents.insert(parent, std::move(listed));
        }
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        named.insert(name);
        for (const Entry& entry : parents.value(parent)) {
            if (entry.name != name)
                continue;
            if (entry.kind == Kind::folder) {
                tree.folders.append(name);
                pending.append({path, name});
            } else if (entry.kind == Kind::file) {
                tree.files.append(TreeFile{path, name, entry.size});
            } else {
                ++tree.skipped;
                tree.taken.append(name);
            }
        }
    }
    for (const QList<Entry>& entries : std::as_const(parents)) {
        for (const Entry& entry : entries) {
            if (!named.contains(entry.name))
                tree.taken.append(entry.name);
        }
    }
    // Breadth first: every folder comes after the one holding it.
    for (qsizetype next = 0; next < pending.size(); ++next) {
        const auto [folder, relative] = pending.at(next);
        const QList<Entry> entries = co_await entriesOf(connection, folder, tree.skipped);
        for (const Entry& entry : entries) {
            const QString path = RemoteItem::join(folder, entry.name);
            const QString below = relative + QLatin1Char('/') + entry.name;
            if (entry.kind == Kind::folder) {
                tree.folders.append(below);
                pending.append({path, below});
            } else if (entry.kind == Kind::file) {
                tree.files.append(TreeFile{path, below, entry.size});
            } else {
                ++tree.skipped;
                tree.taken.append(below);
            }
        }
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

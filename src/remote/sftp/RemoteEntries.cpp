/*
 * Turns the name entries of SFTP listings into RemoteItem rows. A whole listing goes through
 * appendRemoteItems and is then sorted, while single replies can be appended unsorted as they
 * come. Each row takes its kind from the type bits or the long name, and its owner and group names
 * from the long name alone.
 */
#include "remote/sftp/RemoteEntries.h"

#include "model/EntryOrder.h"
#include "model/RemoteName.h"
#include "remote/sftp/LongName.h"

#include <limits>

qint64 byteCount(quint64 size)
{
    constexpr quint64 largest = quint64(std::numeric_limits<qint64>::max());
    // Without the cap, a size of 2^63 would turn negative in the cast; it comes out as 2^63 - 1.
    return qint64(size > largest ? largest : size);
}

EntryType entryType(const sftp::NameEntry& entry)
{
    // Missing permissions and permissions without type bits both give 0 here, and only then do the
    // tests below look at the long name.
    const quint32 type = entry.attrs.permissions.value_or(0) & sftp::typeMask;
    if (type == sftp::typeDirectory || (type == 0 && entry.longname.startsWith('d')))
        return EntryType::folder;
    if (type == sftp::typeRegular ||
        (type == 0 && (entry.longname.startsWith('-') || entry.longname.isEmpty())))
        return EntryType::file;
    if (type == sftp::typeLink || (type == 0 && entry.longname.startsWith('l')))
        return EntryType::link;
    return EntryType::other;
}

namespace {

// The entry's mode and owners. Names equal to the previous row's share its
// text: a listing's rows mostly have one owner.
void setOwnership(RemoteItem& item, const sftp::NameEntry& entry, const RemoteItem* previous)
{
    // The mask drops the type bits but keeps set-uid, set-gid and sticky: 0100644 becomes 0644,
    // 0041777 becomes 01777.
    if (entry.attrs.permissions)
        item.permissions = *entry.attrs.permissions & 07777;
    item.uid = entry.attrs.uid;
    item.gid = entry.attrs.gid;
    const LongNameOwners owners = ownersOf(entry.longname);
    item.owner = previous && previous->owner == owners.owner ? previous->owner : owners.owner;
    item.group = previous && previous->group == owners.group ? previous->group : owners.group;
}

} // namespace

void appendRemoteItems(QList<RemoteItem>& items, const QString& folder,
                       const std::vector<sftp::NameEntry>& entries)
{
    for (const sftp::NameEntry& entry : entries) {
        if (entry.filename == "." || entry.filename == "..")
            continue;
        RemoteItem item;
        item.name = remoteName::fromBytes(entry.filename);
        item.path = RemoteItem::join(folder, item.name);
        const EntryType type = entryType(entry);
        item.isDir = type == EntryType::folder;
        item.isLink = type == EntryType::link;
        item.size = byteCount(entry.attrs.size.value_or(0));
        if (entry.attrs.mtime)
            item.modified = QDateTime::fromSecsSinceEpoch(qint64(*entry.attrs.mtime), Qt::UTC);
        // The pointer leads into items, so it must be used before the append below, which may move
        // the rows.
        setOwnership(item, entry, items.isEmpty() ? nullptr : &items.constLast());
        items.append(std::move(item));
    }
}

QList<RemoteItem> remoteItems(const QString& folder, const std::vector<sftp::NameEntry>& entries)
{
    QList<RemoteItem> items;
    items.reserve(qsizetype(entries.size()));
    appendRemoteItems(items, folder, entries);
    return sortedEntries(std::move(items));
}

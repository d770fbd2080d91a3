/*
 * Lists one folder by reading its entries and asking about each through the open directory rather
 * than by its full path. Helpers tell links, read their targets and turn owner ids into names,
 * which are kept for the length of one call.
 */
#include "state/local/LocalListing.h"

#include <QFile>
#include <QHash>

#include <climits>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isLink(int folder, const dirent& entry)
{
    // Some file systems leave the type unknown; only then is a further stat needed, one that does
    // not follow the link.
    if (entry.d_type != DT_UNKNOWN)
        return entry.d_type == DT_LNK;
    struct stat own;
    return fstatat(folder, entry.d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
}

// The user's or group's name, else its number; looked up once per listing.
QString ownerName(QHash<quint32, QString>& known, quint32 id, bool isGroup)
{
    const auto found = known.constFind(id);
    if (found != known.cend())
        return *found;
    const char* name = nullptr;
    if (isGroup) {
        if (const group* entry = getgrgid(gid_t(id)))
            name = entry->gr_name;
    } else if (const passwd* entry = getpwuid(uid_t(id))) {
        name = entry->pw_name;
    }
    // The entry found belongs to the C library and a later lookup may overwrite it, so the name is
    // copied.
    return *known.insert(id, name ? QString::fromLocal8Bit(name) : QString::number(id));
}

QString linkTarget(int folder, const char* name)
{
    char target[PATH_MAX];
    const ssize_t length = readlinkat(folder, name, target, sizeof target);
    // readlinkat adds no terminating zero, so the length it returns bounds the bytes.
    return length > 0 ? QFile::decodeName(QByteArray(target, length)) : QString();
}

} // namespace

QList<LocalItem> listLocalFolder(const QString& folder)
{
    QList<LocalItem> items;
    DIR* dir = opendir(QFile::encodeName(folder).constData());
    // A folder that cannot be opened gives the same empty list as one without entries.
    if (!dir)
        return items;
    // Kept apart because a user and a group may share a number but not a name.
    QHash<quint32, QString> users;
    QHash<quint32, QString> groups;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    // One stat per entry, relative to the open folder; symbolic links are
    // followed so that a linked folder opens like a folder, and their
    // targets read.
    while (const dirent* entry = readdir(dir)) {
        const bool dots = std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0;
        if (dots)
            continue;
        LocalItem item;
        item.name = QFile::decodeName(entry->d_name);
        item.path = prefix + item.name;
        item.isLink = isLink(dirfd(dir), *entry);
        if (item.isLink)
            item.linkTarget = linkTarget(dirfd(dir), entry->d_name);
        struct stat info;
        // Fails for a link whose target is gone, for one; the entry is still listed, with its
        // name, path and link fields only.
        if (fstatat(dirfd(dir), entry->d_name, &info, 0) == 0) {
            item.isDir = S_ISDIR(info.st_mode);
            item.size = item.isDir ? 0 : qint64(info.st_size);
            item.modified = QDateTime::fromMSecsSinceEpoch(
                qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000, Qt::UTC);
            // Drops the file type bits: 0100644 becomes 0644, while setuid, setgid and sticky
            // stay.
            item.permissions = quint32(info.st_mode) & 07777;
            item.owner = ownerName(users, info.st_uid, false);
            item.group = ownerName(groups, info.st_gid, true);
        }
        items.append(std::move(item));
    }
    closedir(dir);
    return items;
}

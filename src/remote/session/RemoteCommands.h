#pragma once

#include "model/RemoteItem.h"
#include "remote/connection/Connection.h"
#include "remote/connection/Task.h"
#include "remote/sftp/SftpReplies.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The remote commands of a session on paths, one request each, as
// coroutines on the connection's I/O thread. Paths are used exactly as
// given; failures throw.
namespace remote {

// The absolute, canonical form of path (SFTP real path).
Task<QString> resolve(Connection& connection, QString path);
// What STAT answers for path, links followed; LSTAT, the link itself.
Task<sftp::Reply> statPath(Connection& connection, QString path);
Task<sftp::Reply> lstatPath(Connection& connection, QString path);
// path as an entry, by STAT (links followed: size and date are the
// target's); nullopt when nothing is there.
Task<std::optional<RemoteItem>> statEntry(Connection& connection, QString path);
Task<void> makeFolder(Connection& connection, QString path);
Task<void> removeEntry(Connection& connection, QString path, bool isFolder);
Task<void> renameEntry(Connection& connection, QString from, QString to);
// Renames from over to in one step, replacing to (posix-rename@openssh.com;
// only where limits().posixRename).
Task<void> replaceEntry(Connection& connection, QString from, QString to);
// The server's hash of all of path (check-file-name), under the first of
// algorithms (comma-separated) that it has; nullopt where it offers no such
// extension or gives no hash.
Task<std::optional<sftp::FileHash>> fileHash(Connection& connection, QString path, QByteArray algorithms);
// The bytes free on the file system holding path (statvfs@openssh.com);
// nullopt where the server does not offer it or gives no answer.
Task<std::optional<qint64>> freeSpace(Connection& connection, QString path);

} // namespace remote

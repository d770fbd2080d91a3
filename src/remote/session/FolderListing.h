#pragma once

#include "model/RemoteItem.h"
#include "remote/connection/AsyncSemaphore.h"
#include "remote/connection/Connection.h"
#include "remote/connection/Task.h"
#include "remote/sftp/SftpReplies.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

// Entering and reading remote folders, as coroutines on the connection's
// I/O thread. Paths are used exactly as given; failures throw.
namespace remote {

// A folder open for reading, holding its unit of the server's handle limit.
struct FolderHandle {
    QByteArray handle;
    AsyncSemaphore::Guard slot;
};
// A folder entered: its canonical path, and the folder opened for reading
// in the same round trip where a handle was free and the server allowed it.
struct EnteredFolder {
    QString path;
    std::optional<FolderHandle> opened;
};
// The canonical form of path when it is a folder (or a link to one): servers
// resolve any path, so the folder is checked. Anything else, or nothing,
// fails with "没有这个文件夹：" and the path.
Task<EnteredFolder> enterFolder(Connection& connection, QString path);
// Reads folder's entries (from opened, where given), handing batch each
// READDIR reply's entries as it arrives; the handle is closed whatever
// happens. batch may throw to stop.
// A folder past a million entries or 64 MiB of names fails before the
// batch that crosses the bound is handed on.
// It is passed by reference: the caller keeps it alive until the read ends.
using FolderBatch = std::function<void(const std::vector<sftp::NameEntry>&)>;
Task<void> readFolder(Connection& connection, QString folder, const FolderBatch& batch,
                      std::optional<FolderHandle> opened = std::nullopt);
// Every entry of folder (from opened, where given), in display order; links
// as what they point to, with their targets.
Task<QList<RemoteItem>> listFolder(Connection& connection, QString folder,
                                   std::optional<FolderHandle> opened = std::nullopt);

} // namespace remote

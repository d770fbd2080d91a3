#pragma once

#include "model/RemoteItem.h"
#include "remote/connection/ConnectionCore.h"
#include "remote/connection/Task.h"

#include <QList>
#include <QString>

// The remote commands of a session, as coroutines on the connection's I/O
// thread. Paths are used exactly as given; failures throw.
namespace remote {

// The absolute, canonical form of path (SFTP real path).
Task<QString> resolve(ConnectionCore& core, QString path);
// Every entry of folder, in display order.
Task<QList<RemoteItem>> listFolder(ConnectionCore& core, QString folder);
Task<void> makeFolder(ConnectionCore& core, QString path);
Task<void> removeEntry(ConnectionCore& core, QString path, bool isFolder);
Task<void> renameEntry(ConnectionCore& core, QString from, QString to);

// Opens a remote file; the handle counts against the server's limit.
Task<QByteArray> openFile(ConnectionCore& core, QString path, quint32 flags);
Task<void> closeFile(ConnectionCore& core, QByteArray handle, QString path);
// The size the server reports for path; nullopt when it reports none or
// the request fails.
Task<std::optional<qint64>> fileSize(ConnectionCore& core, QString path);

// Throws SftpStatusError unless reply is an OK status.
void expectOk(const sftp::Reply& reply, const QString& action, const QString& path);

} // namespace remote

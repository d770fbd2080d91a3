#pragma once

#include "remote/connection/AsyncSemaphore.h"
#include "remote/connection/Connection.h"
#include "remote/connection/SentRequest.h"
#include "remote/connection/Task.h"
#include "remote/sftp/SftpReplies.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

// Remote files of a copy: their handles, on one lane or several, and what
// the server reports of them, as coroutines on the connection's I/O thread.
// Paths are used exactly as given; failures throw.
namespace remote {

// Opens a remote file; the handle counts against the server's limit. A file
// the OPEN creates gets permissions, when given.
Task<QByteArray> openFile(Connection& connection, QString path, quint32 flags,
                          std::optional<quint32> permissions = std::nullopt);
// Closes handle where nothing hangs on the answer (everything read from it
// has arrived): the task goes on at once, and slot, the handle's unit of
// the server's limit, is given back once the server has answered.
Task<void> closeUnawaited(Connection& connection, QByteArray handle, AsyncSemaphore::Guard slot);
// A file open on a lane other than the task's own, holding its unit of the
// server's handle limit.
struct LaneHandle {
    int lane;
    QByteArray handle;
    AsyncSemaphore::Guard slot;
};
// OPENs of one path on several lanes, sent and not yet answered.
using LaneOpens = std::vector<std::pair<LaneHandle, SentRequest>>;
// path opened with flags on each of lanes, sent now, as far as the handle
// slots free now allow; a file an OPEN creates gets permissions, when given.
LaneOpens openOnLanesNow(Connection& connection, const std::vector<int>& lanes, const QString& path,
                         quint32 flags, std::optional<quint32> permissions = std::nullopt);
// The handles those OPENs were granted; a lane whose server refuses, or
// that was lost meanwhile, gets none.
Task<std::vector<LaneHandle>> handlesOf(LaneOpens opens, QString path);
// Both at once.
Task<std::vector<LaneHandle>> openOnLanes(Connection& connection, std::vector<int> lanes, QString path,
                                          quint32 flags);
// Closes them all at once; after every answer, throws the first failure.
Task<void> closeOnLanes(Connection& connection, std::vector<LaneHandle> handles, QString path);
// What the server reports of a file.
struct RemoteFileInfo {
    std::optional<qint64> size;
    std::optional<quint32> permissions; // the mode's permission bits (& 0777)
    bool isLink = false;                // only an LSTAT sees one
    std::optional<quint32> modified;    // seconds since 1970, as SFTP carries it
};
// A STAT (or LSTAT, which does not follow a link) of path sent now on a
// copy's lane; co_await it and read the reply with infoOf, which makes
// nothing of a failed one.
SentRequest statNow(Connection& connection, int lane, const QString& path);
SentRequest lstatNow(Connection& connection, int lane, const QString& path);
RemoteFileInfo infoOf(const sftp::Reply& reply);
// A file's STAT and its OPEN with flags, sent together on a copy's lane:
// one round trip for both. The OPEN's failure throws.
struct OpenedFile {
    RemoteFileInfo info;
    QByteArray handle;
};
Task<OpenedFile> statAndOpen(Connection& connection, int lane, QString path, quint32 flags);
// An OPEN of path sent now on a copy's lane (a file it creates gets
// permissions, when given); co_await it and take the handle with handleOf,
// which throws the OPEN's failure.
SentRequest openNow(Connection& connection, int lane, const QString& path, quint32 flags,
                    std::optional<quint32> permissions = std::nullopt);
QByteArray handleOf(const sftp::Reply& reply, const QString& path);
// Sets the permission bits of the file open as handle on lane, and nothing else.
Task<void> setHandlePermissions(Connection& connection, int lane, QByteArray handle, QString path,
                                quint32 permissions);

} // namespace remote

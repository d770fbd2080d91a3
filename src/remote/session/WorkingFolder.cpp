/*
 * Runs the session's folder operations as coroutines on one connection and passes an opened
 * directory handle from entering a folder to the listing that follows. enterWorkingFolder leaves
 * the handle on the connection, marked with its path, ticket and lane state. The next folder
 * operation takes it out: a matching listing reads from it, and otherwise it goes to
 * dropKeptFolder.
 */
#include "remote/session/WorkingFolder.h"

#include "remote/connection/Connection.h"
#include "remote/session/FolderListing.h"
#include "remote/session/RemoteCommands.h"
#include "remote/session/RemoteFiles.h"
#include "remote/sftp/SftpErrors.h"

#include <optional>

namespace remote {

namespace {

// Closes a kept folder that no listing took; one whose lane has closed
// since went with it.
Task<void> dropKeptFolder(Connection& connection, KeptFolder kept)
{
    if (kept.onCommandLane == connection.laneReady())
        co_await closeUnawaited(connection, kept.handle, std::move(kept.slot));
}

} // namespace

Task<QString> openSession(OperationContext context, QString start)
{
    std::exception_ptr error;
    try {
        const QString folder = co_await resolve(context.connection, start);
        const std::shared_ptr<SessionState> state = context.session.lock();
        // The session may have ended, or given up this connection, while the folder was being
        // resolved; both count as a lost connection.
        if (!state || !state->install(context.connection, folder))
            error = std::make_exception_ptr(ConnectionLost());
    } catch (...) {
        error = std::current_exception();
    }
    // Both ways of failing meet here, so the connection is closed before the caller sees the
    // error.
    if (error) {
        context.connection.closeNow(error);
        std::rethrow_exception(error);
    }
    co_return context.connection.connectNotice();
}

Task<RemoteListing> listWorkingFolder(OperationContext context)
{
    Connection& connection = context.connection;
    RemoteListing listing;
    listing.path = context.pwd;
    std::optional<FolderHandle> opened;
    std::optional<KeptFolder> kept = connection.takeKeptFolder();
    // Tickets count operations: a folder entered under ticket 7 serves only a listing with ticket
    // 8. Ticket 9 means something ran in between and may have changed the folder, so it is opened
    // afresh.
    if (kept && kept->ticket + 1 == context.ticket && kept->path == listing.path &&
        kept->onCommandLane == connection.laneReady())
        opened = FolderHandle{kept->handle, std::move(kept->slot)};
    else if (kept)
        co_await dropKeptFolder(connection, std::move(*kept));
    listing.items = co_await listFolder(connection, listing.path, std::move(opened));
    co_return listing;
}

Task<void> enterWorkingFolder(OperationContext context, QString path)
{
    Connection& connection = context.connection;
    if (std::optional<KeptFolder> stale = connection.takeKeptFolder())
        co_await dropKeptFolder(connection, std::move(*stale));
    EnteredFolder entered = co_await enterFolder(connection, path);
    context.setPwd(entered.path);
    if (!entered.opened)
        co_return;
    KeptFolder kept{entered.path, entered.opened->handle, std::move(entered.opened->slot), context.ticket,
                    connection.laneReady()};
    // Another operation may have started during the awaits above; the handle is then closed now
    // instead of being kept.
    if (context.isLatest())
        connection.keepFolder(std::move(kept));
    else
        co_await dropKeptFolder(connection, std::move(kept));
}

} // namespace remote

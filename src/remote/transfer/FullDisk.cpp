/*
 * Turns an upload's unexplained server failure into a full-disk one when the free space is too
 * small. bareFailure goes first, so other failures cost no question to the server.
 */
#include "remote/transfer/FullDisk.h"

#include "model/RemoteItem.h"
#include "remote/session/RemoteCommands.h"
#include "remote/sftp/SftpErrors.h"

#include <optional>

namespace remote {

namespace {

// The failure as a status that says no reason, or nullopt.
std::optional<SftpStatusError> bareFailure(const std::exception_ptr& failure)
{
    // The type can be seen only by rethrowing, so failure must not be null.
    try {
        std::rethrow_exception(failure);
    } catch (const SftpStatusError& refused) {
        if (refused.saysNoReason())
            return refused;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

Task<std::exception_ptr> nameFullDisk(Connection& connection, QString path, QString chosen, qint64 needed,
                                      std::exception_ptr failure)
{
    const std::optional<SftpStatusError> refused = bareFailure(failure);
    if (!refused)
        co_return failure;
    const std::optional<qint64> free = co_await freeSpace(connection, RemoteItem::folderOf(path));
    // With 500 bytes needed, 500 free leaves the failure unchanged and 499 makes it
    // ServerDiskFull.
    if (!free || *free >= needed)
        co_return failure;
    co_return std::make_exception_ptr(ServerDiskFull(refused->action(), chosen, *free, needed));
}

} // namespace remote

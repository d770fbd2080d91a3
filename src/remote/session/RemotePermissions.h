#pragma once

#include "model/PermissionChange.h"
#include "remote/TransferCancel.h"
#include "remote/TransferProgress.h"
#include "remote/connection/Connection.h"
#include "remote/connection/Task.h"

#include <QString>

// Changing permissions on the server (SETSTAT), as a coroutine on the
// connection's I/O thread.
namespace remote {

// Sets change.mode on path, and, for a folder, the files' and the folders'
// modes on everything below it (walked as walkTree does: a chosen link followed, links below it skipped), in
// PermissionPlan's order, several SETSTATs in flight. progress gets
// (entries done, entries in all) as they are answered. Once stop (if any) is
// cancelled, no more SETSTATs are sent and the answers of those sent are
// awaited. Yields how many entries changed, or, when not stopped, throws
// as PermissionPlan::finish does.
Task<int> changePermissions(Connection& connection, QString path, PermissionChange change,
                            TransferProgress progress, std::shared_ptr<const TransferCancel> stop);

} // namespace remote

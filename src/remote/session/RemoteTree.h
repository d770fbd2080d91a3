#pragma once

#include "remote/TreeListing.h"
#include "remote/connection/Connection.h"
#include "remote/connection/Task.h"

#include <QStringList>

// Folder trees on the server, as coroutines on the connection's I/O thread.
namespace remote {

// Each of paths (names in their parent folder) with every entry below it:
// folders and regular files, as the listings' own types say. A path that
// does not exist adds nothing. A link among paths is followed (a link to a
// folder is walked as that folder); links below them are skipped.
Task<TreeListing> walkTree(Connection& connection, QStringList paths);

// Makes each folder in order, parents before children. A folder that is
// already there is fine: servers differ in how they refuse making it again,
// so a failed MKDIR is checked with a STAT.
Task<void> makeFolders(Connection& connection, QStringList paths);

} // namespace remote

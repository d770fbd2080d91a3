#pragma once

#include "remote/SFTPSession.h"
#include "remote/connection/Task.h"
#include "remote/session/OperationContext.h"

#include <QString>

// The session's working folder on the connection's I/O thread: set when a
// connection opens, entered, and listed.
namespace remote {

// Resolves start, the site's folder, and makes the connection the session's
// current one there; yields what the user is to be told about it. A
// connection whose start folder cannot be resolved is closed.
Task<QString> openSession(OperationContext context, QString start);

// Lists the working folder, always a resolved path (openSession and
// enterWorkingFolder store what the server resolved), so the listing needs
// no REALPATH of its own. Asked right after entering the folder, it reads
// from the handle the entering opened, a round trip sooner.
Task<RemoteListing> listWorkingFolder(OperationContext context);

// Enters path; the folder, opened on the way, stays open for a listing that
// comes next, and only while nothing else has started meanwhile.
Task<void> enterWorkingFolder(OperationContext context, QString path);

} // namespace remote

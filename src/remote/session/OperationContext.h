#pragma once

#include "remote/session/SessionState.h"

#include <QString>
#include <memory>

class Connection;

// What one of SFTPSession's operations works with: the connection it runs
// on, the session it belongs to (which may be gone by the time it ends),
// and the working folder when it started.
struct OperationContext {
    Connection& connection;
    std::weak_ptr<SessionState> session;
    QString pwd;

    // A folder the server resolved becomes the session's working folder,
    // while this operation's connection is still the current one.
    void setPwd(const QString& folder) const
    {
        if (const std::shared_ptr<SessionState> state = session.lock())
            state->setPwd(connection, folder);
    }
};

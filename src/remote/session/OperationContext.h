#pragma once

#include "remote/session/SessionState.h"

#include <QString>
#include <memory>
#include <mutex>

class Connection;

// What one of SFTPSession's operations works with: the connection it runs
// on, the session it belongs to (which may be gone by the time it ends),
// the working folder when it started, and its place among the session's
// operations.
struct OperationContext {
    Connection& connection;
    std::weak_ptr<SessionState> session;
    QString pwd;
    quint64 ticket = 0;

    // No other operation has started on the session since this one.
    bool isLatest() const
    {
        const std::shared_ptr<SessionState> state = session.lock();
        if (!state)
            return false;
        std::lock_guard lock(state->mutex);
        return state->operations == ticket;
    }

    // A folder the server resolved becomes the session's working folder,
    // while this operation's connection is still the current one.
    void setPwd(const QString& folder) const
    {
        if (const std::shared_ptr<SessionState> state = session.lock())
            state->setPwd(connection, folder);
    }
};

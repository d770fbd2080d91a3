/*
 * Moves connections between current and others. install makes one of others current and puts the
 * one it replaces back there, and takeFinished later removes those whose thread has ended.
 */
#include "remote/session/SessionState.h"

#include "remote/connection/ConnectionThread.h"

#include <algorithm>

std::vector<std::shared_ptr<ConnectionThread>> SessionState::takeFinished()
{
    std::vector<std::shared_ptr<ConnectionThread>> finished;
    std::erase_if(others, [&](std::shared_ptr<ConnectionThread>& connection) {
        if (!connection->hasFinished())
            return false;
        finished.push_back(std::move(connection));
        return true;
    });
    return finished;
}

void SessionState::setPwd(const Connection& from, const QString& folder)
{
    std::lock_guard lock(mutex);
    if (current && current->owns(from))
        pwd = folder;
}

bool SessionState::install(const Connection& connection, const QString& folder)
{
    std::shared_ptr<ConnectionThread> previous;
    {
        std::lock_guard lock(mutex);
        const auto found = std::find_if(others.begin(), others.end(),
                                        [&](const auto& candidate) { return candidate->owns(connection); });
        if (found == others.end())
            return false;
        previous = std::exchange(current, std::move(*found));
        // Erased before the push_back, which may reallocate others and leave found dangling. The
        // slot is already empty, its pointer having moved to current.
        others.erase(found);
        if (previous)
            others.push_back(previous);
        pwd = folder;
    }
    // Done after unlocking, so the mutex is not held during the call; the local pointer keeps the
    // connection alive meanwhile.
    if (previous)
        previous->closeWhenIdle();
    return true;
}

#pragma once

#include "model/APIFailure.h"
#include "remote/connection/ConnectionThread.h"
#include "remote/session/OperationContext.h"
#include "remote/session/SessionState.h"
#include "remote/sftp/SftpErrors.h"

#include <QFuture>
#include <QString>
#include <memory>
#include <mutex>

// How SFTPSession's operations reach a connection's I/O thread: each body
// is a coroutine given the OperationContext it runs with.
namespace remote {

// A future already failed with the system's own message.
template <typename T> QFuture<T> failedFuture(const QString& message)
{
    return QtFuture::makeExceptionalFuture<T>(std::make_exception_ptr(APIFailure(message)));
}

// Runs body(context) on the given connection of the session.
template <typename T, typename Body>
QFuture<T> runOn(const std::shared_ptr<ConnectionThread>& thread, const std::shared_ptr<SessionState>& state,
                 const QString& pwd, Body body, quint64 ticket = 0)
{
    return thread->run<T>(
        [body = std::move(body), session = std::weak_ptr(state), pwd, ticket](Connection& connection) {
            return body(OperationContext{connection, session, pwd, ticket});
        });
}

// Runs body(context) on the current connection, or fails with NotConnected
// ("还没有连接") without touching the network.
template <typename T, typename Body>
QFuture<T> onConnection(const std::shared_ptr<SessionState>& state, Body body)
{
    std::shared_ptr<ConnectionThread> current;
    QString pwd;
    quint64 ticket = 0;
    {
        std::lock_guard lock(state->mutex);
        current = state->current;
        pwd = state->pwd;
        if (current)
            ticket = ++state->operations;
    }
    if (!current)
        return QtFuture::makeExceptionalFuture<T>(std::make_exception_ptr(NotConnected()));
    return runOn<T>(current, state, pwd, std::move(body), ticket);
}

// A listing or folder command: ahead of running copies (see Urgency).
template <typename T, typename Body>
QFuture<T> commandOnConnection(const std::shared_ptr<SessionState>& state, Body body)
{
    return onConnection<T>(state, [body = std::move(body)](const OperationContext& context) {
        return urgently(context.connection, body(context));
    });
}

} // namespace remote

/*
 * Runs a session's folder commands and file copies on its current SFTP connection and hands back a
 * future for each. An operation reads the connection and the working folder once, when it is
 * called, and goes through onConnection; listing and folder commands go ahead of copies. connect()
 * parks a new connection in others, and openSession makes it current only once its start folder
 * has resolved, so an earlier connection stays in use until then. One mutex guards the shared
 * state, which operations hold weakly because they may outlive the session.
 */
#include "remote/SFTPSession.h"

#include "model/APIFailure.h"
#include "remote/connection/SftpConnection.h"
#include "remote/session/RemoteCommands.h"
#include "remote/sftp/SftpErrors.h"
#include "remote/transfer/LocalFiles.h"
#include "remote/transfer/Transfers.h"

#include <QPromise>
#include <mutex>
#include <vector>

// The session's fields, shared with its operations so that an operation
// that outlives the session object touches nothing freed.
struct SessionState {
    // Mutable, so that snapshot can lock it through a const state.
    mutable std::mutex mutex; // never held while waiting for a server
    std::shared_ptr<SftpConnection> current;
    // Connections still connecting, or closing after being replaced or
    // disconnected; dropped once their thread has ended.
    std::vector<std::shared_ptr<SftpConnection>> others;
    // Stays "." until install stores a resolved folder; disconnect() sets it back to this.
    QString pwd = QStringLiteral(".");
    QString knownHostsPath;
    HostKeyQuestion question;
    LoginQuestions loginQuestions;
    SshConfigFiles configFiles;

    // Under mutex: the connections whose thread has ended, taken out so
    // that the caller releases them after unlocking.
    std::vector<std::shared_ptr<SftpConnection>> takeFinished()
    {
        std::vector<std::shared_ptr<SftpConnection>> finished;
        std::erase_if(others, [&](std::shared_ptr<SftpConnection>& connection) {
            // One still connecting or closing stays in others, since releasing it would mean
            // waiting for its thread.
            if (!connection->hasFinished())
                return false;
            finished.push_back(std::move(connection));
            return true;
        });
        return finished;
    }

    // A resolved folder becomes pwd only while its connection is current.
    void setPwd(const SftpConnection* from, const QString& folder)
    {
        std::lock_guard lock(mutex);
        // Work on a replaced connection may resolve its folder late; comparing the pointers keeps
        // that folder from overwriting the pwd of the new connection.
        if (current.get() == from)
            pwd = folder;
    }
};

namespace {

using WeakState = std::weak_ptr<SessionState>;

// Gives a future that has already ended with error, so that callers handle an early refusal just
// like a failure that comes later. The exception must be set before finish(), as a finished
// promise takes no more results.
template <typename T> QFuture<T> failed(const std::exception_ptr& error)
{
    QPromise<T> promise;
    promise.start();
    promise.setException(error);
    promise.finish();
    return promise.future();
}

template <typename T> QFuture<T> notConnected()
{
    return failed<T>(std::make_exception_ptr(APIFailure(QStringLiteral("还没有连接"))));
}

// What an operation reads once, when it starts.
struct Snapshot {
    std::shared_ptr<SftpConnection> connection;
    QString pwd;
};

// Both fields are read under one lock, so that a folder is not paired with a connection installed
// in between.
Snapshot snapshot(const SessionState& state)
{
    std::lock_guard lock(state.mutex);
    return {state.current, state.pwd};
}

void setPwd(const WeakState& weak, const SftpConnection* from, const QString& folder)
{
    if (const std::shared_ptr<SessionState> state = weak.lock())
        state->setPwd(from, folder);
}

// The new connection takes the place of the current one, which closes once
// the operations still running on it have ended.
bool install(const WeakState& weak, const SftpConnection* connection, const QString& folder)
{
    // The strong pointer keeps the state, and with it the mutex, alive until this function
    // returns.
    const std::shared_ptr<SessionState> state = weak.lock();
    if (!state)
        return false;
    std::shared_ptr<SftpConnection> previous;
    {
        std::lock_guard lock(state->mutex);
        const auto found = std::find_if(state->others.begin(), state->others.end(),
                                        [&](const auto& candidate) { return candidate.get() == connection; });
        // The destructor empties others, so a connection that finishes opening after that is not
        // found and must not become current.
        if (found == state->others.end())
            return false;
        previous = std::exchange(state->current, std::move(*found));
        // Erased before the push_back below, which may reallocate the vector and leave found
        // dangling. The replaced connection goes back into others so that it still has an owner
        // while its last operations run.
        state->others.erase(found);
        if (previous)
            state->others.push_back(previous);
        state->pwd = folder;
    }
    if (previous)
        previous->closeWhenIdle();
    return true;
}

// weak and start are taken by value because a coroutine copies such parameters into its frame; a
// reference could dangle after the first suspension. connection is only compared with the pointers
// in the state, never dereferenced.
Task<void> openSession(ConnectionCore& core, WeakState weak, const SftpConnection* connection, QString start)
{
    std::exception_ptr error;
    try {
        const QString folder = co_await remote::resolve(core, start);
        // Refused when the session has gone while the folder was being resolved; the connect then
        // fails as a lost connection.
        if (!install(weak, connection, folder))
            error = std::make_exception_ptr(ConnectionLost());
    } catch (...) {
        // Kept rather than handled here, so that a failed resolve and a refused install share the
        // closing code below.
        error = std::current_exception();
    }
    // A connection whose start folder cannot be resolved is not kept.
    if (error) {
        core.closeNow(error);
        std::rethrow_exception(error);
    }
}

Task<RemoteListing> listWorkingFolder(ConnectionCore& core, WeakState weak, const SftpConnection* connection,
                                      QString pwd)
{
    RemoteListing listing;
    listing.path = co_await remote::resolve(core, pwd);
    // Set before the listing is read: a folder that resolves but cannot be listed still becomes
    // the working folder.
    setPwd(weak, connection, listing.path);
    listing.items = co_await remote::listFolder(core, listing.path);
    co_return listing;
}

Task<void> changeFolder(ConnectionCore& core, WeakState weak, const SftpConnection* connection, QString path)
{
    // When this throws, the next line is not reached and the working folder stays as it was.
    const QString folder = co_await remote::resolve(core, path);
    setPwd(weak, connection, folder);
}

// Runs body(core) on the current connection, or fails with "还没有连接"
// without touching the network.
template <typename T, typename Body>
QFuture<T> onConnection(const std::shared_ptr<SessionState>& state, Body body)
{
    // Taken when the operation is called, not when it gets its turn: a list() called before an
    // earlier cd() has ended still works from the old folder.
    Snapshot now = snapshot(*state);
    if (!now.connection)
        return notConnected<T>();
    const SftpConnection* connection = now.connection.get();
    // The state is captured weakly because it owns the connection that runs this; a strong
    // reference would tie the two in a cycle for as long as the work is held.
    return now.connection->run<T>(
        [body = std::move(body), weak = WeakState(state), connection, pwd = now.pwd](ConnectionCore& core) {
            return body(core, weak, connection, pwd);
        });
}

// A listing or folder command: ahead of running copies (see Urgency).
template <typename T, typename Body>
QFuture<T> commandOnConnection(const std::shared_ptr<SessionState>& state, Body body)
{
    return onConnection<T>(state,
                           [body = std::move(body)](ConnectionCore& core, WeakState weak,
                                                    const SftpConnection* connection, const QString& pwd) {
                               return urgently(core, body(core, std::move(weak), connection, pwd));
                           });
}

} // namespace

SFTPSession::SFTPSession() : m_state(std::make_shared<SessionState>())
{
}

// Takes the connections out under the lock but releases them after it. Releasing one waits for its
// thread, and that thread may itself need the mutex in install or setPwd, so waiting with the lock
// held could deadlock.
SFTPSession::~SFTPSession()
{
    std::vector<std::shared_ptr<SftpConnection>> connections;
    {
        std::lock_guard lock(m_state->mutex);
        connections = std::move(m_state->others);
        m_state->others.clear();
        if (m_state->current)
            connections.push_back(std::move(m_state->current));
        m_state->current.reset();
    }
    // Each closes at once and waits for its thread.
    connections.clear();
}

// A blank host or user name fails at once, before any connection is made. Otherwise the future
// ends when the start folder has been resolved and the connection installed, or with the error
// that prevented it.
QFuture<void> SFTPSession::connect(const Site& site, const QString& password)
{
    Site target = site;
    // Done on a copy and before the checks, since a user name typed into the host field as part of
    // an address counts too.
    target.normalize();
    if (target.host.isEmpty())
        return failed<void>(std::make_exception_ptr(APIFailure(QStringLiteral("先填主机地址"))));
    if (target.username.isEmpty())
        return failed<void>(std::make_exception_ptr(APIFailure(QStringLiteral("SFTP 需要用户名"))));

    ConnectOptions options;
    options.host = target.host;
    options.port = target.port;
    options.username = target.username;
    options.password = password;
    options.hostKeys.allowInsecure = target.allowInsecure;
    std::vector<std::shared_ptr<SftpConnection>> finished;
    {
        std::lock_guard lock(m_state->mutex);
        // The settings are copied here, so a setter called later reaches only the connections made
        // after it.
        options.hostKeys.knownHostsPath =
            m_state->knownHostsPath.isEmpty() ? defaultKnownHostsPath() : m_state->knownHostsPath;
        options.hostKeys.question = m_state->question;
        options.questions = m_state->loginQuestions;
        options.configFiles = m_state->configFiles;
        // Held in a local declared outside this block, so that the connections are released only
        // after the mutex is unlocked.
        finished = m_state->takeFinished();
    }

    auto connection = std::make_shared<SftpConnection>(std::move(options));
    {
        std::lock_guard lock(m_state->mutex);
        // Must come before run(): install looks the connection up in others and refuses one that
        // is not there.
        m_state->others.push_back(connection);
    }
    const QString start = target.remotePath.isEmpty() ? QStringLiteral(".") : target.remotePath;
    return connection->run<void>([weak = WeakState(m_state), raw = connection.get(), start](
                                     ConnectionCore& core) { return openSession(core, weak, raw, start); });
}

// The session counts as disconnected as soon as this returns, while the future follows the closing
// itself. The closing connection stays in others until a later connect() or disconnect() finds its
// thread ended, or the destructor takes it.
QFuture<void> SFTPSession::disconnect()
{
    std::shared_ptr<SftpConnection> closing;
    std::vector<std::shared_ptr<SftpConnection>> finished;
    {
        std::lock_guard lock(m_state->mutex);
        closing = std::exchange(m_state->current, nullptr);
        m_state->pwd = QStringLiteral(".");
        finished = m_state->takeFinished();
        if (closing)
            m_state->others.push_back(closing);
    }
    if (!closing) {
        // With nothing to close the future has already ended well, so calling this twice does no
        // harm.
        QPromise<void> done;
        done.start();
        done.finish();
        return done.future();
    }
    return closing->close();
}

QFuture<RemoteListing> SFTPSession::list()
{
    return commandOnConnection<RemoteListing>(m_state, &listWorkingFolder);
}

// Leaves the parent to be worked out by resolve: from "/srv/data" it is handed that path joined
// with "..", and the result is what becomes pwd.
QFuture<void> SFTPSession::cdup()
{
    return commandOnConnection<void>(m_state, [](ConnectionCore& core, WeakState weak,
                                                 const SftpConnection* connection, const QString& pwd) {
        return changeFolder(core, std::move(weak), connection, RemoteItem::join(pwd, QStringLiteral("..")));
    });
}

// path goes to resolve as given and is not joined to the working folder.
QFuture<void> SFTPSession::cd(const QString& path)
{
    return commandOnConnection<void>(
        m_state, [path](ConnectionCore& core, WeakState weak, const SftpConnection* connection,
                        const QString&) { return changeFolder(core, std::move(weak), connection, path); });
}

QFuture<void> SFTPSession::mkdir(const QString& name)
{
    return commandOnConnection<void>(
        m_state, [name](ConnectionCore& core, WeakState, const SftpConnection*, const QString& pwd) {
            return remote::makeFolder(core, RemoteItem::join(pwd, name));
        });
}

// Uses the item's own path, so a change of working folder since it was listed does not matter.
// Only the two fields needed are copied into the work.
QFuture<void> SFTPSession::remove(const RemoteItem& item)
{
    return commandOnConnection<void>(
        m_state, [path = item.path, isDir = item.isDir](ConnectionCore& core, WeakState,
                                                        const SftpConnection*, const QString&) {
            return remote::removeEntry(core, path, isDir);
        });
}

// Both names are joined to the same working folder, the one current at the call.
QFuture<void> SFTPSession::rename(const QString& from, const QString& to)
{
    return commandOnConnection<void>(
        m_state, [from, to](ConnectionCore& core, WeakState, const SftpConnection*, const QString& pwd) {
            return remote::renameEntry(core, RemoteItem::join(pwd, from), RemoteItem::join(pwd, to));
        });
}

// The name is checked before the connection, so a bad one is refused even while disconnected.
// Copies use onConnection directly, without the urgency of commands, so that a listing can
// overtake them.
QFuture<void> SFTPSession::download(const QString& name, const QString& to, TransferProgress progress)
{
    // The name comes from the server: one that would leave the local folder
    // is refused, never rewritten into another name.
    if (!isSafeLocalName(name))
        return failed<void>(std::make_exception_ptr(
            APIFailure(QStringLiteral("拒绝下载“%1”：服务器给出的文件名会把文件写到所选文件夹之外"
                                      "（文件名不能为空、不能是 . 或 ..，也不能含有 / 或空字符）")
                           .arg(name))));
    return onConnection<void>(
        m_state, [name, to, progress = std::move(progress)](ConnectionCore& core, WeakState,
                                                            const SftpConnection*, const QString& pwd) {
            return remote::download(core, RemoteItem::join(pwd, name), to, progress);
        });
}

QFuture<void> SFTPSession::upload(const QString& from, const QString& name, TransferProgress progress)
{
    // The local file is checked first, so a missing one fails with the file
    // system's error even while disconnected; it is opened again when the
    // copy gets its turn, which keeps open descriptors bounded.
    try {
        checkReadable(from);
    } catch (...) {
        // The thrown error becomes a failed future, so the caller has one place to look for
        // failures.
        return failed<void>(std::current_exception());
    }
    return onConnection<void>(
        m_state, [from, name, progress = std::move(progress)](ConnectionCore& core, WeakState,
                                                              const SftpConnection*, const QString& pwd) {
            // The target folder is the one current when upload() was called, even if the user has
            // moved on before the copy starts.
            return remote::upload(core, from, RemoteItem::join(pwd, name), progress);
        });
}

// Takes effect at the next connect(); an empty path means the default known_hosts file.
void SFTPSession::setKnownHostsPath(const QString& path)
{
    std::lock_guard lock(m_state->mutex);
    m_state->knownHostsPath = path;
}

void SFTPSession::setHostKeyQuestion(HostKeyQuestion question)
{
    std::lock_guard lock(m_state->mutex);
    m_state->question = std::move(question);
}

void SFTPSession::setLoginQuestions(LoginQuestions questions)
{
    std::lock_guard lock(m_state->mutex);
    m_state->loginQuestions = std::move(questions);
}

void SFTPSession::setSshConfigFiles(const SshConfigFiles& files)
{
    std::lock_guard lock(m_state->mutex);
    m_state->configFiles = files;
}

// The folder last resolved, which lags behind a cd() still under way.
QString SFTPSession::pwd() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->pwd;
}

// Tells whether a connection is installed, not whether its link still answers; one still
// connecting does not count.
bool SFTPSession::isConnected() const
{
    std::lock_guard lock(m_state->mutex);
    return bool(m_state->current);
}

/*
 * Offers the remote coroutines as session calls that return futures, over a SessionState shared
 * with the connections' callbacks and guarded by its mutex. Commands and copies are wrapped in
 * lambdas that run against the current connection, while connect makes a new ConnectionThread and
 * starts openSession on it. The state holds one current connection and a list of others, where a
 * connection sits while it is being made or closed. Login settings wait in the state until connect
 * copies them into the next connection's options; speed limits are also pushed to connections that
 * already exist.
 */
#include "remote/SFTPSession.h"

#include "model/APIFailure.h"
#include "model/RemoteName.h"
#include "remote/connection/CommandLane.h"
#include "remote/connection/ConnectionThread.h"
#include "remote/session/FolderListing.h"
#include "remote/session/OperationContext.h"
#include "remote/session/RemoteCommands.h"
#include "remote/session/RemoteFiles.h"
#include "remote/session/RemotePermissions.h"
#include "remote/session/RemoteTree.h"
#include "remote/session/SessionCalls.h"
#include "remote/session/WorkingFolder.h"
#include "remote/sftp/SftpErrors.h"
#include "remote/transfer/LocalFiles.h"
#include "remote/transfer/Transfers.h"

#include <QFuture>
#include <QtConcurrent>
#include <mutex>
#include <optional>
#include <vector>

using remote::commandOnConnection;
using remote::failedFuture;
using remote::onConnection;
using remote::runOn;

namespace {

// A name from the server that would reach outside the folder it was listed
// in is refused, never rewritten into another name.
std::optional<QFuture<void>> refusedName(const QString& action, const QString& name)
{
    // An acceptable name gives nullopt, which tells the caller to go on; a name such as ../x gives
    // a future that has already failed.
    if (isSafeLocalName(name))
        return std::nullopt;
    return failedFuture<void>(QStringLiteral("拒绝%1“%2”：服务器给出的文件名会指向所列文件夹之外"
                                             "（文件名不能为空、不能是 . 或 ..，也不能含有 / 或空字符）")
                                  .arg(action, remoteName::display(name)));
}

// Tells the session's owner when connection ends while it is the current
// one: disconnect() and a newer connection take it out of that place first.
// A dropped link also leaves the session unconnected; after a protocol
// error the connection stays current, so that commands keep saying why.
std::function<void(const std::exception_ptr&)>
droppedWatch(const std::shared_ptr<SessionState>& state, const std::shared_ptr<ConnectionThread>& connection)
{
    // Both pointers are weak because the connection keeps this callback: a strong one to the
    // connection would make it own itself, and a strong one to the state would keep the state
    // alive after the session is gone.
    return [weakState = std::weak_ptr(state),
            weakConnection = std::weak_ptr(connection)](const std::exception_ptr& why) {
        const std::shared_ptr<SessionState> owner = weakState.lock();
        const std::shared_ptr<ConnectionThread> ended = weakConnection.lock();
        if (!owner || !ended)
            return;
        // A drop is the link going away (the network, the server, silence)
        // rather than a server that broke the protocol.
        const bool dropped = failedWith<ConnectionLost>(why);
        // Copied under the lock but called after it, so that the callback may call session
        // methods, which lock the same mutex.
        std::function<void(const QString&, bool)> lost;
        {
            std::lock_guard lock(owner->mutex);
            // A connection that ends while still in others, for instance during a failed login, is
            // not reported here; its failure reaches the caller through connect's future.
            if (owner->current != ended)
                return;
            if (dropped) {
                // The ended connection moves to others rather than being released here, since
                // destroying it waits for its thread. It stays owned until a later call takes it
                // out.
                owner->current.reset();
                owner->others.push_back(ended);
            }
            lost = owner->lost;
        }
        if (lost)
            lost(describeFailure(why), dropped);
    };
}

} // namespace

SFTPSession::SFTPSession() : m_state(std::make_shared<SessionState>())
{
}

SFTPSession::~SFTPSession()
{
    // Blocks until the threads of connections held only by the session have ended.
    closeAll();
}

void SFTPSession::closeAll()
{
    // The connections are taken out under the lock but destroyed after it. Destroying one waits
    // for its thread, and that thread may itself want the mutex in droppedWatch; waiting with the
    // lock held could deadlock. With current already empty, the watch also stays silent.
    std::vector<std::shared_ptr<ConnectionThread>> connections;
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

QFuture<QString> SFTPSession::connect(const Site& site, const QString& password)
{
    // The checks below see the normalized copy. A site that fails them returns before the state is
    // touched, so an existing connection is left as it is.
    Site target = site;
    target.normalize();
    if (target.host.isEmpty())
        return failedFuture<QString>(QStringLiteral("先填主机地址"));
    if (target.username.isEmpty())
        return failedFuture<QString>(QStringLiteral("SFTP 需要用户名"));

    ConnectOptions options;
    options.host = target.host;
    options.port = target.port;
    options.username = target.username;
    options.password = password;
    options.hostKeys.allowInsecure = target.allowInsecure;
    // Declared outside the locked block so that the finished connections are destroyed, which may
    // wait, only after the mutex is released.
    std::vector<std::shared_ptr<ConnectionThread>> finished;
    {
        std::lock_guard lock(m_state->mutex);
        options.hostKeys.knownHostsPath =
            m_state->knownHostsPath.isEmpty() ? defaultKnownHostsPath() : m_state->knownHostsPath;
        options.hostKeys.question = m_state->question;
        options.questions = m_state->loginQuestions;
        options.configFiles = m_state->configFiles;
        options.notes = m_state->notes;
        options.preferBbr = m_state->preferBbr;
        finished = m_state->takeFinished();
    }

    auto connection = std::make_shared<ConnectionThread>(std::move(options));
    {
        std::lock_guard lock(m_state->mutex);
        // The connection is listed in others before it starts work, so disconnect and closeAll can
        // reach it while it is being made. Setting the limits under the same lock means a
        // concurrent setSpeedLimits is either already stored here or finds the connection in the
        // list.
        m_state->others.push_back(connection);
        connection->setSpeedLimits(m_state->speedLimits);
    }
    // Installed before openSession is started, so that no end of the connection after that goes
    // unwatched.
    connection->whenEnding(droppedWatch(m_state, connection));
    // Without a remote path the session starts in ".", the folder the server puts the login in.
    const QString start = target.remotePath.isEmpty() ? QStringLiteral(".") : target.remotePath;
    return runOn<QString>(connection, m_state, start, [](const OperationContext& context) {
        return remote::openSession(context, context.pwd);
    });
}

QFuture<void> SFTPSession::disconnect()
{
    std::shared_ptr<ConnectionThread> closing;
    std::vector<std::shared_ptr<ConnectionThread>> others;
    std::vector<std::shared_ptr<ConnectionThread>> finished;
    {
        std::lock_guard lock(m_state->mutex);
        // Emptying current under the lock makes isConnected() false at once and keeps droppedWatch
        // from reporting this closing as a loss.
        closing = std::exchange(m_state->current, nullptr);
        m_state->pwd = QStringLiteral(".");
        finished = m_state->takeFinished();
        // A connection still being made is given up too: it must not become
        // current once the user has disconnected.
        others = m_state->others;
        // Added after others was copied, so the loop below does not close it as well. The entry in
        // the state keeps the connection owned while it closes.
        if (closing)
            m_state->others.push_back(closing);
    }
    // The connections are closed without the lock. The futures of these are not passed on; the
    // caller gets only that of the connection that was current, or a ready one if there was none.
    for (const std::shared_ptr<ConnectionThread>& other : others)
        other->close();
    if (!closing)
        return QtFuture::makeReadyFuture();
    return closing->close();
}

QFuture<RemoteListing> SFTPSession::list()
{
    return commandOnConnection<RemoteListing>(m_state, &remote::listWorkingFolder);
}

QFuture<void> SFTPSession::cdup()
{
    return commandOnConnection<void>(m_state, [](const OperationContext& context) {
        // No text is cut off the working folder: from /var/log the path handed on is /var/log/..,
        // and working out the parent is left to enterWorkingFolder.
        return remote::enterWorkingFolder(context, RemoteItem::join(context.pwd, QStringLiteral("..")));
    });
}

QFuture<void> SFTPSession::cd(const QString& path)
{
    return commandOnConnection<void>(m_state, [path](const OperationContext& context) {
        // The path is handed on as given, without joining it to the working folder here.
        return remote::enterWorkingFolder(context, path);
    });
}

QFuture<void> SFTPSession::cd(const RemoteItem& folder)
{
    // The name is what is checked, while the path is what gets opened; the overload taking a plain
    // path makes no such check.
    if (auto refused = refusedName(QStringLiteral("打开"), folder.name))
        return *refused;
    return cd(folder.path);
}

QFuture<void> SFTPSession::mkdir(const QString& name)
{
    return commandOnConnection<void>(m_state, [name](const OperationContext& context) {
        return remote::makeFolder(context.connection, RemoteItem::join(context.pwd, name));
    });
}

QFuture<void> SFTPSession::remove(const RemoteItem& item)
{
    if (auto refused = refusedName(QStringLiteral("删除"), item.name))
        return *refused;
    // Path and kind are copied into the lambda, since it runs later on the connection's thread,
    // when item may be gone.
    return commandOnConnection<void>(m_state,
                                     [path = item.path, isDir = item.isDir](const OperationContext& context) {
                                         return remote::removeEntry(context.connection, path, isDir);
                                     });
}

QFuture<void> SFTPSession::rename(const QString& from, const QString& to)
{
    // The other overload reads only the name and the path, so the remaining fields are
    // placeholders: not a folder, size 0, no date.
    return rename(RemoteItem{from, RemoteItem::join(pwd(), from), false, 0, std::nullopt}, to);
}

QFuture<void> SFTPSession::rename(const RemoteItem& item, const QString& to)
{
    if (auto refused = refusedName(QStringLiteral("重命名"), item.name))
        return *refused;
    // A slash in the new name would turn the rename into a move to another folder, so it is
    // refused.
    if (auto refused = refusedName(QStringLiteral("重命名为"), to))
        return *refused;
    return commandOnConnection<void>(m_state, [from = item.path, to](const OperationContext& context) {
        // The new name is placed in the entry's own folder, not the working folder: /a/b.txt
        // renamed to c.txt becomes /a/c.txt even while pwd is /x.
        return remote::renameEntry(context.connection, from,
                                   RemoteItem::join(RemoteItem::folderOf(from), to));
    });
}

QFuture<std::optional<RemoteItem>> SFTPSession::stat(const QString& remotePath)
{
    return commandOnConnection<std::optional<RemoteItem>>(
        m_state, [remotePath](const OperationContext& context) {
            return remote::statEntry(context.connection, remotePath);
        });
}

QFuture<int> SFTPSession::changePermissions(const RemoteItem& item, const PermissionChange& change,
                                            TransferProgress progress,
                                            std::shared_ptr<const TransferCancel> stop)
{
    // The continuation only changes the future's type to int. The future has already failed, so Qt
    // skips the lambda and passes the exception on; the 0 is never delivered.
    if (auto refused = refusedName(QStringLiteral("修改权限"), item.name))
        return refused->then([] { return 0; });
    return commandOnConnection<int>(m_state, [path = item.path, change, progress = std::move(progress),
                                              stop = std::move(stop)](const OperationContext& context) {
        return remote::changePermissions(context.connection, path, change, progress, stop);
    });
}

QFuture<void> SFTPSession::download(const QString& name, const QString& to, CopyControl control)
{
    // pwd() is read now, in the caller's thread, so a later change of folder does not redirect a
    // copy that is still waiting.
    return download(RemoteItem{name, RemoteItem::join(pwd(), name), false, 0, std::nullopt}, to,
                    std::move(control));
}

QFuture<void> SFTPSession::download(const RemoteItem& item, const QString& to, CopyControl control)
{
    // The name comes from the server: one that would leave the local folder
    // is refused, never rewritten into another name.
    if (!isSafeLocalName(item.name))
        return failedFuture<void>(QStringLiteral("拒绝下载“%1”：服务器给出的文件名会把文件写到所选文件夹之外"
                                                 "（文件名不能为空、不能是 . 或 ..，也不能含有 / 或空字符）")
                                      .arg(item.displayName()));
    return onConnection<void>(
        m_state, [path = item.path, to, control = std::move(control)](const OperationContext& context) {
            return remote::download(context.connection, path, to, control);
        });
}

QFuture<UploadResult> SFTPSession::upload(const QString& from, const QString& name, CopyControl control)
{
    // As for a download by name, the target is fixed from the working folder at the time of the
    // call.
    return uploadTo(from, RemoteItem::join(pwd(), name), std::move(control));
}

QFuture<UploadResult> SFTPSession::uploadTo(const QString& from, const QString& remotePath,
                                            CopyControl control)
{
    // The local file is checked first, so a missing one fails with the file
    // system's error even while disconnected; it is opened again when the
    // copy gets its turn, which keeps open descriptors bounded.
    try {
        checkReadable(from);
    } catch (...) {
        // The exception becomes a failed future, so callers handle a missing local file the same
        // way as a failure during the copy.
        return QtFuture::makeExceptionalFuture<UploadResult>(std::current_exception());
    }
    return onConnection<UploadResult>(
        m_state, [from, remotePath, control = std::move(control)](const OperationContext& context) {
            return remote::upload(context.connection, from, remotePath, control);
        });
}

QFuture<void> SFTPSession::dropDownloadPartial(const ResumePoint& kept)
{
    // Without a temporary name nothing was kept, so there is nothing to discard.
    if (kept.temporary.isEmpty())
        return QtFuture::makeReadyFuture();
    // The partial file of a download is local: discarding it needs no connection and runs on Qt's
    // thread pool, away from the caller's thread.
    return QtConcurrent::run([kept] { DownloadTarget::discard(kept); });
}

QFuture<void> SFTPSession::dropUploadPartial(const ResumePoint& kept)
{
    if (kept.temporary.isEmpty())
        return QtFuture::makeReadyFuture();
    // The partial file of an upload lies on the server, so unlike a download's it can be removed
    // only through a connection.
    return onConnection<void>(m_state, [kept](const OperationContext& context) {
        return remote::removePartial(context.connection, kept);
    });
}

QFuture<TreeListing> SFTPSession::walkTree(const QStringList& paths)
{
    return commandOnConnection<TreeListing>(m_state, [paths](const OperationContext& context) {
        return remote::walkTree(context.connection, paths);
    });
}

QFuture<void> SFTPSession::makeFolders(const QStringList& paths)
{
    return commandOnConnection<void>(m_state, [paths](const OperationContext& context) {
        return remote::makeFolders(context.connection, paths);
    });
}

void SFTPSession::setKnownHostsPath(const QString& path)
{
    // An empty path makes connect fall back to the default known hosts file.
    std::lock_guard lock(m_state->mutex);
    m_state->knownHostsPath = path;
}

void SFTPSession::setHostKeyQuestion(HostKeyQuestion question)
{
    // connect copies the question into its options, so a connection already being made keeps the
    // one it started with.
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

void SFTPSession::setConnectionLost(std::function<void(const QString& why, bool dropped)> lost)
{
    // Unlike the login settings, this is looked up when a connection ends, so a new callback also
    // covers the connection that is already current. An empty function turns the report off.
    std::lock_guard lock(m_state->mutex);
    m_state->lost = std::move(lost);
}

void SFTPSession::setNotes(ConnectionNotes notes)
{
    std::lock_guard lock(m_state->mutex);
    m_state->notes = std::move(notes);
}

void SFTPSession::setPreferBbr(bool prefer)
{
    // Takes effect with the next connect; existing connections are not told.
    std::lock_guard lock(m_state->mutex);
    m_state->preferBbr = prefer;
}

void SFTPSession::setSpeedLimits(const SpeedLimits& limits)
{
    std::lock_guard lock(m_state->mutex);
    // Stored as well as pushed, because connect gives the stored limits to each connection it
    // makes.
    m_state->speedLimits = limits;
    // Posting only queues: the lock is not held while anything waits.
    if (m_state->current)
        m_state->current->setSpeedLimits(limits);
    // others includes connections still being made, which would otherwise become current with the
    // old limits.
    for (const std::shared_ptr<ConnectionThread>& other : m_state->others)
        other->setSpeedLimits(limits);
}

SpeedLimits SFTPSession::speedLimits() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->speedLimits;
}

QString SFTPSession::pwd() const
{
    // Returned by value, so the caller holds no reference into the state once the lock is
    // released. After disconnect this is ".".
    std::lock_guard lock(m_state->mutex);
    return m_state->pwd;
}

bool SFTPSession::isConnected() const
{
    // A connection still logging in sits in others and does not count. After a protocol error the
    // answer stays true, since droppedWatch leaves that connection current.
    std::lock_guard lock(m_state->mutex);
    return bool(m_state->current);
}
